/*
 * Pins the text install_fault_text gives each kind of install failure and checks it against the
 * launcher page's script. That script's INSTALL_FAILURES table sorts a failure by the first listed
 * beginning its text starts with. page_beginnings pulls those beginnings out of the script's
 * source. The test then checks three things: each fault's text, the beginning the page would pick
 * for it, and that every beginning in the table is picked by at least one case. A row the host can
 * never produce therefore fails the test.
 */
#include "game/install_fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "game/write_error.h"
#include "support/test_files.h"

namespace ew {
namespace {

using Kind = InstallFault::Kind;

// The beginnings the page sorts install failures by, row by row of its table INSTALL_FAILURES,
// read from the page's script itself: the other half of the contract that the host's texts keep.
std::vector<std::string> page_beginnings() {
  // Reads the script as plain text and never runs it, so only its source is compared.
  const std::string script = test::read_file(EW_PAGE_SCRIPT);
  const auto table = script.find("const INSTALL_FAILURES = [");
  const auto table_end = script.find("\n];", table);
  std::vector<std::string> words;
  // A script without the table, or without the table's closing line, gives no words. The test's
  // ASSERT_FALSE then reports the missing table.
  if (table == std::string::npos || table_end == std::string::npos) return words;
  constexpr std::string_view kStarts = "starts: [";
  // Each "starts: [" found after the table's start and before its end is one row. Past the last
  // row, find returns npos, which exceeds table_end and so ends the loop.
  for (auto row = script.find(kStarts, table); row < table_end; row = script.find(kStarts, row)) {
    const auto row_end = script.find(']', row);
    // Every single-quoted string before the row's ']' is one beginning, kept in table order. For
    // example, starts: ['net', 'http'] yields net and then http. Setting quote to closing makes
    // the next search begin past the closing quote.
    for (auto quote = script.find('\'', row); quote < row_end; quote = script.find('\'', quote + 1)) {
      const auto closing = script.find('\'', quote + 1);
      words.push_back(script.substr(quote + 1, closing - quote - 1));
      quote = closing;
    }
    // Rows are read top to bottom, and that order decides which beginning wins when two could
    // match.
    row = row_end;
  }
  return words;
}

// Every text the page sorts install failures by, with the fault that gives it and the word the
// page's sorting reads at its start ("" where the page gives its general message).
TEST(InstallFaultText, GivesEachFaultTheTextThePageSortsByItsBeginning) {
  const auto busy = std::make_error_code(std::errc::device_or_resource_busy);
  const auto denied = std::make_error_code(std::errc::permission_denied);
  const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
  const auto io = std::make_error_code(std::errc::io_error);
  // Builds a no-space write fault that carries the bytes the install needs and the bytes that are
  // free. With needed set to 0, the text drops its parenthesis, as the third such case shows.
  const auto full = [](std::uint64_t needed, std::uint64_t free) {
    auto fault = write_error(std::make_error_code(std::errc::no_space_on_device),
                             "/games/.Emberwake.download/stage/a.bin");
    fault.needed = needed;
    fault.free = free;
    return fault;
  };
  struct Case {
    InstallFault fault;
    std::string text;
    // An empty value marks a text that no row of the table starts with.
    std::string_view sorted_by;
  };
  const Case cases[] = {
      {{.kind = Kind::offline}, "offline", "offline"},
      {{.kind = Kind::manifest}, "manifest", "manifest"},
      {{.kind = Kind::platform}, "platform", "platform"},
      {{.kind = Kind::not_download_url}, "not a download url", "not a download"},
      {{.kind = Kind::folder_not_empty}, "folder not empty", "folder not empty"},
      {{.kind = Kind::folder_in_use}, "folder in use", "folder in use"},
      {{.kind = Kind::no_default_folder}, "write: no safe default folder", "write"},
      {{.kind = Kind::client, .detail = "no TLS"}, "no TLS", ""},
      {{.kind = Kind::url, .detail = "Bad scheme"}, "Bad scheme", ""},
      {{.kind = Kind::net, .detail = "Timeout was reached"}, "net: Timeout was reached", "net"},
      {{.kind = Kind::http, .status = 404}, "http 404", "http"},
      {{.kind = Kind::http, .status = 503}, "http 503", "http"},
      {write_error(denied, "/games/Emberwake"), "write: /games/Emberwake: Permission denied", "write"},
      {write_error(io, "/games/.Emberwake.download/stage/a.bin"),
       "write: /games/.Emberwake.download/stage/a.bin: Input/output error", "write"},
      // A full disk says what the install needs and what is free, rounded to the player's side.
      {full(1'359'000'001, 310'000'000),
       "write: /games/.Emberwake.download/stage/a.bin: No space left on device "
       "(the install needs at least 1.4 GB, 310 MB free)",
       "write"},
      {full(481'000'000, 0),
       "write: /games/.Emberwake.download/stage/a.bin: No space left on device "
       "(the install needs at least 481 MB, 0 MB free)",
       "write"},
      {full(0, 0), "write: /games/.Emberwake.download/stage/a.bin: No space left on device", "write"},
      {write_error(denied, "/games/.Emberwake.download.lock"),
       "write: /games/.Emberwake.download.lock: Permission denied", "write"},
      {{.kind = Kind::size}, "size", "size"},
      {{.kind = Kind::sha256}, "sha256", "sha256"},
      {{.kind = Kind::unreadable_archive,
        .error = missing,
        .detail = "/games/.Emberwake.download/download.zip"},
       "/games/.Emberwake.download/download.zip: No such file or directory",
       ""},
      {{.kind = Kind::unzip, .detail = "CRC error"}, "unzip: CRC error", "unzip"},
      {{.kind = Kind::one_path_twice}, "unzip: Two entries of one name", "unzip"},
      {{.kind = Kind::file_and_folder, .detail = "bin/run"},
       "unzip: bin/run: both a file and a folder",
       "unzip"},
      {{.kind = Kind::empty_name, .detail = "entry 2"}, "unzip: entry 2: file without a name", "unzip"},
      {{.kind = Kind::outside_folder, .detail = "../evil.txt"},
       "zip entry outside the folder: ../evil.txt",
       "zip entry"},
      {{.kind = Kind::layout}, "layout", "layout"},
      {{.kind = Kind::move, .error = busy, .detail = "/games/Emberwake"},
       "move: /games/Emberwake: Device or resource busy",
       "move"},
      {{.kind = Kind::prefix_not_found}, "prefix not found", ""},
      {{.kind = Kind::unreadable, .error = denied, .detail = "/games/.Emberwake.download/stage/a.bin"},
       "read: /games/.Emberwake.download/stage/a.bin: Permission denied",
       ""},
  };
  const auto words = page_beginnings();
  ASSERT_FALSE(words.empty()) << "no INSTALL_FAILURES table in " << EW_PAGE_SCRIPT;
  std::set<std::string_view> reached;
  for (const auto& c : cases) {
    const auto text = install_fault_text(c.fault);
    EXPECT_EQ(text, c.text);
    // Takes the first word, in table order, that the text starts with. A text that no word starts
    // with counts as empty.
    const auto first_match =
        std::ranges::find_if(words, [&](const auto& word) { return text.starts_with(word); });
    const std::string_view sorted_by = first_match == words.end() ? "" : std::string_view(*first_match);
    EXPECT_EQ(sorted_by, c.sorted_by) << text;
    // The empty value is inserted too. Only the table's words are checked below, so it never makes
    // a row count as reached.
    reached.insert(sorted_by);
  }
  // Every row of the page's table answers a failure the host gives.
  for (const auto& word : words)
    EXPECT_TRUE(reached.contains(word)) << "the page sorts by \"" << word << "\"";
}

}  // namespace
}  // namespace ew
