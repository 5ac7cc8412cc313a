// Archives built the way someone who wants two readings of one archive would build them. Each
// verdict is the sound one; where this reader still gives another, the case fails on purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "support/raw_zip.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "zip/entry_reader.h"
#include "zip/zip_directory.h"

namespace ew {
namespace {

using test::end_record;
using test::put_at;
using test::RawZip;
using Files = std::vector<std::pair<std::string, std::string>>;

constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocalVersion = 4;
constexpr std::size_t kLocalFlags = 6;
constexpr std::size_t kLocalMethod = 8;
constexpr std::size_t kLocalSize = 22;
constexpr std::size_t kCentralVersion = 6;
constexpr std::size_t kCentralFlags = 8;
constexpr std::size_t kCentralMethod = 10;
constexpr std::size_t kCentralSize = 24;
constexpr std::size_t kCentralOffset = 42;

// One entry's local header with its data, and its central record naming it at 0.
struct EntryBytes {
  std::string local;
  std::string central;
};

EntryBytes entry_bytes(const std::string& name, const std::string& data) {
  RawZip::Layout layout;
  const auto bytes = RawZip().add({name, data}).bytes(&layout);
  return {bytes.substr(0, layout.directory),
          bytes.substr(layout.directory, layout.end_record - layout.directory)};
}

// Python's zipfile and Info-ZIP's unzip take the last end record in the file's tail and place its
// directory right before it, whatever its offset field says: they add (end record - size - offset)
// to every offset. This end record's offset field is 1, which names no central record.
constexpr std::uint64_t kOffsetField = 1;

// A genuine archive whose end record's comment (or, with `after_comment`, the bytes after an
// empty comment) holds a second directory and end record naming other data of the same name.
std::string second_directory_in_tail(bool after_comment) {
  const auto genuine = entry_bytes("Emberwake.exe", "GOOD");
  auto evil = entry_bytes("Emberwake.exe", "EVIL");
  const std::uint64_t tail = genuine.local.size() + genuine.central.size() + kEndSize;
  const std::uint64_t shift = tail - kOffsetField;
  put_at(evil.central, kCentralOffset, tail + evil.central.size() + kEndSize - shift, 4);
  const std::string rest = evil.central + end_record(1, evil.central.size(), kOffsetField) + evil.local;
  return genuine.local + genuine.central +
         end_record(1, genuine.central.size(), genuine.local.size(), after_comment ? 0 : rest.size()) + rest;
}

// The other way round: the last end record names its directory only by where it ends, while an
// earlier one, whose comment covers the rest of the file, names a directory of other data.
std::string earlier_directory_named_properly() {
  auto evil = entry_bytes("Emberwake.exe", "EVIL");
  auto genuine = entry_bytes("Emberwake.exe", "GOOD");
  const std::uint64_t genuine_directory = evil.local.size() + evil.central.size() + kEndSize;
  const std::uint64_t genuine_end = genuine_directory + genuine.central.size();
  put_at(genuine.central, kCentralOffset, genuine_end + kEndSize - (genuine_directory - kOffsetField), 4);
  const std::string last_end = end_record(1, genuine.central.size(), kOffsetField, genuine.local.size());
  return evil.local + evil.central +
         end_record(1, evil.central.size(), evil.local.size(), genuine.central.size() + last_end.size()) +
         genuine.central + last_end + genuine.local;
}

// The archive of `zip` with a field of its first entry set in both headers.
std::string first_entry_changed(const RawZip& zip, std::size_t local_field, std::size_t central_field,
                                std::uint64_t value, int width) {
  RawZip::Layout layout;
  auto bytes = zip.bytes(&layout);
  put_at(bytes, layout.local_headers[0] + local_field, value, width);
  put_at(bytes, layout.central_records[0] + central_field, value, width);
  return bytes;
}

std::string zip64_field(std::initializer_list<std::uint64_t> values) {
  std::string field(4 + (8 * values.size()), '\0');
  put_at(field, 0, 0x0001, 2);
  put_at(field, 2, 8 * values.size(), 2);
  std::size_t at = 4;
  for (const auto value : values) put_at(field, std::exchange(at, at + 8), value, 8);
  return field;
}

struct AttackCase {
  const char* what;
  std::string bytes;
  const char* refused;  // nullptr: read, giving `files`
  // NOLINTNEXTLINE(readability-redundant-member-init): GCC's -Wmissing-field-initializers needs it
  Files files = {};
};

std::vector<AttackCase> attack_cases() {
  std::vector<AttackCase> cases;
  // Python and Info-ZIP read "EVIL" from the first two, libzip and this reader "GOOD"; the third
  // the other way round.
  cases.push_back({"a second directory in the end record's comment, placed by its size alone",
                   second_directory_in_tail(false), "More than one end of central directory record"});
  cases.push_back({"a second directory after the end record's comment, placed by its size alone",
                   second_directory_in_tail(true), "More than one end of central directory record"});
  cases.push_back(
      {"the last end record placing its directory by its size alone, an earlier one by its offset",
       earlier_directory_named_properly(), "More than one end of central directory record"});

  // Info-ZIP names these entries by the Unicode path field, the others by the name bytes.
  const std::string name = "Emberwake.exe";
  cases.push_back(
      {"two Unicode path fields vouching for the name, the second naming other bytes",
       RawZip()
           .add({name, "GOOD", false, 0, std::size_t(-1), false, 0, true,
                 test::unicode_path_field(name, name) + test::unicode_path_field(name, "Launcher.exe")})
           .bytes(),
       "Entry name differs from its Unicode path"});
  cases.push_back({"a Unicode path field vouching for the name with bytes that are not UTF-8",
                   RawZip()
                       .add({name, "GOOD", false, 0, std::size_t(-1), false, 0, true,
                             test::unicode_path_field(name, "Launch\xFF.exe")})
                       .bytes(),
                   "Entry name differs from its Unicode path"});

  // A folder's data is never read here, but every other reader reads or tests it.
  const RawZip folder_first = RawZip().add({"data/", "xyz"}).add({"a.txt", "a"});
  cases.push_back({"a folder compressed with method 99",
                   first_entry_changed(folder_first, kLocalMethod, kCentralMethod, 99, 2),
                   "Compression method not supported"});
  cases.push_back({"an encrypted folder", first_entry_changed(folder_first, kLocalFlags, kCentralFlags, 1, 2),
                   "Encryption method not supported"});
  cases.push_back({"a stored folder declaring 2 GiB",
                   first_entry_changed(folder_first, kLocalSize, kCentralSize, 0x7FFFFFFF, 4),
                   "Entry size impossible for its compressed size"});
  cases.push_back({"a name ending in a backslash that holds data, a file to every other reader",
                   RawZip().add({"Emberwake.exe\\", "EVIL"}).bytes(),
                   "Entry size impossible for its compressed size"});

  // Python refuses these, while Info-ZIP skips the entry or reads it.
  const RawZip two = RawZip().add({name, "GOOD"}).add({"b.txt", "b"});
  cases.push_back({"an entry needing version 9.9 to extract",
                   first_entry_changed(two, kLocalVersion, kCentralVersion, 99, 2),
                   "Compression method not supported"});
  cases.push_back({"an entry flagged as patched data",
                   first_entry_changed(two, kLocalFlags, kCentralFlags, 1U << 5, 2),
                   "Compression method not supported"});
  cases.push_back({"an entry flagged strongly encrypted",
                   first_entry_changed(two, kLocalFlags, kCentralFlags, 1U << 6, 2),
                   "Encryption method not supported"});

  // libzip refuses it; a reader taking the field's values by position reads other sizes.
  {
    RawZip::Layout layout;
    auto bytes = RawZip()
                     .add({"a.txt", "GOOD", false, 0, std::size_t(-1), false, 0, true, zip64_field({4, 1})})
                     .bytes(&layout);
    put_at(bytes, layout.central_records[0] + kCentralSize, 0xFFFFFFFF, 4);
    cases.push_back(
        {"a zip64 field holding more values than its record marks", bytes, "Zip archive inconsistent"});
  }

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

}  // namespace
}  // namespace ew
