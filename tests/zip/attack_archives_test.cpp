// Archives built the way someone who wants two readings of one archive would build them. Each
// verdict is the sound one; where this reader still gives another, the case fails on purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/unpack.h"
#include "platform/file_handle.h"
#include "support/raw_zip.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "zip/entry_reader.h"
#include "zip/zip_directory.h"

namespace ew {
namespace {

using test::RawZip;
using Files = std::vector<std::pair<std::string, std::string>>;

struct AttackCase {
  const char* what;
  std::string bytes;
  const char* refused;  // nullptr: read, giving `files`
  // NOLINTNEXTLINE(readability-redundant-member-init): GCC's -Wmissing-field-initializers needs it
  Files files = {};
};

std::vector<AttackCase> attack_cases() {
  std::vector<AttackCase> cases;
  // Every reader reads this one: the descriptor has no signature, and its CRC-32 reads as one.
  const std::string crc_like_signature = std::string("level data \xE5\xBC\xAD\x78", 15);
  cases.push_back({"a descriptor without signature whose CRC-32 reads as the signature, before the directory",
                   RawZip()
                       .add({"a.txt", "a"})
                       .add({"level.bin", crc_like_signature, false, 0, std::size_t(-1), false,
                             RawZip::kDescriptor, false})
                       .bytes(),
                   nullptr,
                   {{"a.txt", "a"}, {"level.bin", crc_like_signature}}});
  return cases;
}

// The archive as the unpack reads it: the directory, then every file's data.
std::pair<std::optional<std::string>, Files> read_archive(const std::filesystem::path& path) {
  const auto file = platform::open_for_reading(path);
  if (!file) return {file.error().message(), {}};
  const auto entries = zip::read_directory(*file, platform::file_size(*file).value());
  if (!entries) return {zip::failure_text(entries.error()), {}};
  Files files;
  zip::EntryReader reader(*file);
  std::vector<char> buffer(4096);
  for (const auto& entry : *entries) {
    if (entry.folder) continue;
    std::string content;
    if (auto opened = reader.open(entry); !opened) return {zip::failure_text(opened.error()), files};
    for (;;) {
      const auto got = reader.read(buffer);
      if (!got) return {zip::failure_text(got.error()), files};
      if (*got == 0) break;
      content.append(buffer.data(), *got);
    }
    files.emplace_back(entry.name, std::move(content));
  }
  return {std::nullopt, files};
}

TEST(AttackArchives, GiveTheOneReading) {
  test::TempDir dir;
  const auto path = dir / "archive.zip";
  for (const auto& attack : attack_cases()) {
    SCOPED_TRACE(attack.what);
    test::write_file(path, attack.bytes);
    const auto [failure, files] = read_archive(path);
    if (attack.refused == nullptr) {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(files, attack.files);
    } else {
      EXPECT_EQ(failure, std::optional<std::string>(attack.refused));
    }
  }
}

// libzip finds the first entry of a name, Python's zipfile the last and `unzip -p` prints both:
// names that land on one path are refused, however the archive spells them.
TEST(AttackArchives, NamesLandingOnOnePathAreRefused) {
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"Emberwake.exe", "Emberwake.exe"},
      {"bin/Emberwake.exe", "bin\\Emberwake.exe"},
      {"bin/Emberwake.exe", "bin/./Emberwake.exe"},
      {"bin/Emberwake.exe", "bin//Emberwake.exe"},
  };
  test::TempDir dir;
  const auto path = dir / "archive.zip";
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(std::string(first) + " and " + second);
    test::write_file(path, RawZip().add({first, "GOOD"}).add({second, "EVIL"}).bytes());
    const auto unpacked = unpack_archive(path, dir / "stage", 0, [](auto...) {});
    EXPECT_FALSE(unpacked);
  }
  // Code page 437's 0x82 and UTF-8's e-acute: one name once decoded.
  test::write_file(path,
                   RawZip()
                       .add({"caf\x82.txt", "GOOD"})
                       .add({"caf\xC3\xA9.txt", "EVIL", false, 0, std::size_t(-1), false, RawZip::kUtf8Name})
                       .bytes());
  EXPECT_FALSE(unpack_archive(path, dir / "stage", 0, [](auto...) {}));
}

}  // namespace
}  // namespace ew
