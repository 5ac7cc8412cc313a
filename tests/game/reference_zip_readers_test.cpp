#include "support/reference_zip_readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/game_fixtures.h"
#include "support/raw_zip.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew::test {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Method = ZipBuilder::Method;

const std::string level_text = "level one level one level one level one";

ZipBuilder game() {
  return ZipBuilder()
      .file("Emberwake.exe", "game", Method::stored)
      .folder("Emberwake_Data/")
      .file("Emberwake_Data/level.txt", level_text);
}

const Files game_files = {{"Emberwake.exe", "game"}, {"Emberwake_Data/level.txt", level_text}};

// The archive with every `from` in its bytes replaced by `to`, as long.
std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, from.size(), to);
  }
  return bytes;
}

// The local header's copy of the first name, changed so that only the directory names it.
std::string local_name_changed(std::string bytes) {
  bytes[bytes.find("Emberwake.exe")] = 'X';
  return bytes;
}

struct Case {
  const char* what;
  std::function<std::string()> archive;
  // Whether libzip, Python's zipfile and Info-ZIP's unzip each accept it.
  bool libzip, python, infozip;
  // What those that accept it read.
  Files files = game_files;
};

TEST(ReferenceZipReaders, GiveEachReadersVerdictAndTheFilesOfWhatTheyAccept) {
  const Case cases[] = {
      {"a plain archive", [] { return game().bytes(); }, true, true, true},
      {"stored data with a CRC-32 error", [] { return replaced(game().bytes(), "game", "gamE"); }, false,
       false, false},
      {"cut short", [] { return game().bytes().substr(0, 100); }, false, false, false},
      // Info-ZIP warns and reads on: the warning is only about the prefix.
      {"a prefix the offsets do not count", [] { return "JUNK" + game().bytes(); }, false, true, true},
      // Info-ZIP warns that the names differ and takes the directory's: not a reading to trust.
      {"a local name other than the directory's", [] { return local_name_changed(game().bytes()); }, true,
       false, false},
      {"only a folder", [] { return ZipBuilder().folder("Emberwake_Data/").bytes(); }, true, true, true, {}},
  };
  TempDir dir;
  for (const auto& [what, archive, libzip, python, infozip, files] : cases) {
    SCOPED_TRACE(what);
    const auto path = dir / "archive.zip";
    write_file(path, archive());
    const auto readings = read_with_references(path);
    const std::pair<const std::optional<ReferenceReading>*, bool> verdicts[] = {
        {&readings.libzip, libzip}, {&readings.python, python}, {&readings.infozip, infozip}};
    for (const auto& [reading, accepted] : verdicts) {
      if (!*reading) continue;
      if (accepted) {
        EXPECT_TRUE(reads_as(**reading, files));
      } else {
        EXPECT_FALSE((*reading)->opened && (*reading)->error.empty())
            << "files read: " << (*reading)->files.size();
      }
    }
    EXPECT_EQ(all_accept(readings), libzip && python && infozip);
  }
}

// Each reader's names as UTF-8 text, by its own rule: where they differ, only one of them can be
// what the archive's author meant.
TEST(ReferenceZipReaders, EveryReaderThatIsHereGivesNamesAsText) {
  struct NameCase {
    const char* what;
    std::string raw;
    std::uint16_t flags;
    std::uint8_t made_on;
    std::string extra;
    std::string libzip, python, infozip;
  };
  const std::string cafe = "caf\xC3\xA9.txt";
  const std::string cafe_437 = "caf\x82.txt";
  const std::string utf8_as_437 = "caf\xE2\x94\x9C\xE2\x8C\x90.txt";
  const auto dos = RawZip::kMadeOnDos;
  const auto unix = RawZip::kMadeOnUnix;
  const NameCase cases[] = {
      {"flagged UTF-8", cafe, RawZip::kUtf8Name, unix, "", cafe, cafe, cafe},
      {"code page 437 made on DOS", cafe_437, 0, dos, "", cafe, cafe, cafe},
      // unzip converts DOS names to ISO 8859-1, which has no box-drawing characters.
      {"unflagged UTF-8 made on DOS", cafe, 0, dos, "", cafe, utf8_as_437, "caf+\xC2\xAE.txt"},
      {"unflagged UTF-8 made on Unix", cafe, 0, unix, "", cafe, utf8_as_437, cafe},
      {"code page 437 with a Unicode path field", cafe_437, 0, dos, unicode_path_field(cafe_437, cafe), cafe,
       cafe, cafe},
      {"a name unzip takes as a pattern", "-x[1]*?.txt", 0, unix, "", "-x[1]*?.txt", "-x[1]*?.txt",
       "-x[1]*?.txt"},
      {"a backslash", "a\\b", 0, unix, "", "a\\b", "a\\b", "a\\b"},
  };
  TempDir dir;
  const auto path = dir / "archive.zip";
  for (const auto& [what, raw, flags, made_on, extra, libzip, python, infozip] : cases) {
    SCOPED_TRACE(what);
    const RawZip::Entry entry{
        .name = raw, .data = "text", .flags = flags, .central_extra = extra, .local_fields = extra};
    write_file(path, RawZip().made_on(made_on).add(entry).bytes());
    const auto readings = read_with_references(path);
    const std::pair<const std::optional<ReferenceReading>*, std::string> names[] = {
        {&readings.libzip, libzip}, {&readings.python, python}, {&readings.infozip, infozip}};
    for (const auto& [reading, name] : names) {
      if (*reading) {
        EXPECT_TRUE(reads_as(**reading, {{name, "text"}}));
      }
    }
  }
}

TEST(ReferenceZipReaders, ShowWhatDiffersFromOurs) {
  const ReferenceReading reading{true, {{"a", "1"}, {"b\n", "22"}}, ""};
  const auto same = reads_as(reading, {{"b\n", "22"}, {"a", "1"}});
  EXPECT_TRUE(same);
  const auto other = reads_as(reading, {{"a", "1"}, {"b\n", "2"}});
  EXPECT_FALSE(other);
  EXPECT_STREQ(other.message(),
               "the reader found other files than ours:\n  the reader's only: \"b\\x0a\" (2 bytes)\n"
               "  ours only: \"b\\x0a\" (1 bytes)");
  const auto refused = reads_as(ReferenceReading{true, {}, "bad CRC"}, {});
  EXPECT_FALSE(refused);
  EXPECT_STREQ(refused.message(), "the reader refused the archive: bad CRC");
}

}  // namespace
}  // namespace ew::test
