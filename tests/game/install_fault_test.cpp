#include "game/install_fault.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <system_error>

#include "game/write_error.h"

namespace ew {
namespace {

using Kind = InstallFault::Kind;

// Every text the page sorts install failures by, with the fault that gives it and the word the
// page's sorting reads at its start ("" where the page gives its general message).
TEST(InstallFaultText, GivesEachFaultTheTextThePageSortsByItsBeginning) {
  const auto busy = std::make_error_code(std::errc::device_or_resource_busy);
  const auto denied = std::make_error_code(std::errc::permission_denied);
  const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
  struct Case {
    InstallFault fault;
    std::string text;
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
      {write_error(denied), "write: Permission denied", "write"},
      {write_error(denied, "/games/.Emberwake.download.lock"),
       "write: /games/.Emberwake.download.lock: Permission denied", "write"},
      {{.kind = Kind::size}, "size", "size"},
      {{.kind = Kind::sha256}, "sha256", "sha256"},
      {{.kind = Kind::unreadable_archive, .error = missing}, "No such file or directory", ""},
      {{.kind = Kind::unzip, .detail = "CRC error"}, "unzip: CRC error", "unzip"},
      {{.kind = Kind::outside_folder, .detail = "../evil.txt"},
       "zip entry outside the folder: ../evil.txt",
       "zip entry"},
      {{.kind = Kind::layout}, "layout", "layout"},
      {{.kind = Kind::move, .error = busy}, "move: Device or resource busy", "move"},
      {{.kind = Kind::prefix_not_found}, "prefix not found", ""},
  };
  // The beginnings the page sorts by, each row of its notice table in turn.
  const std::string_view words[] = {"net",           "http",           "offline",  "size",
                                    "sha256",        "manifest",       "layout",   "unzip",
                                    "zip entry",     "not a download", "platform", "folder not empty",
                                    "folder in use", "write",          "move"};
  for (const auto& c : cases) {
    const auto text = install_fault_text(c.fault);
    EXPECT_EQ(text, c.text);
    std::string_view first_match;
    for (const auto word : words) {
      if (text.starts_with(word)) {
        first_match = word;
        break;
      }
    }
    EXPECT_EQ(first_match, c.sorted_by) << text;
  }
}

}  // namespace
}  // namespace ew
