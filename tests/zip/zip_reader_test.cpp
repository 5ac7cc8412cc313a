#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file_handle.h"
#include "support/raw_zip.h"
#include "support/reference_zip_readers.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/text_like.h"
#include "zip/crafted_archives.h"
#include "zip/entry_reader.h"
#include "zip/zip_directory.h"

namespace ew {
namespace {

using test::crafted_archives;
using test::ZipFiles;

constexpr std::size_t kMostReferenceFiles = 100;

struct Reading {
  std::optional<std::string> failure;
  ZipFiles files;
  // An entry gave more bytes than its recorded size before its reading failed.
  bool gave_too_much = false;
};

// The archive read with the reader as the unpack reads it: the directory, then every file's data.
Reading read_archive(const std::filesystem::path& path, std::uint64_t measured_size) {
  Reading reading;
  const auto file = platform::open_for_reading(path);
  if (!file) {
    reading.failure = file.error().message();
    return reading;
  }
  const auto size = measured_size != 0 ? measured_size : platform::file_size(*file).value();
  const auto directory = zip::read_directory(*file, size);
  if (!directory) {
    reading.failure = zip::failure_text(directory.error());
    return reading;
  }
  zip::EntryReader reader(*file);
  std::vector<char> buffer(4096);
  for (const auto& entry : directory->entries) {
    if (entry.folder) continue;
    std::string content;
    auto opened = reader.open(entry);
    for (;;) {
      if (!opened) {
        reading.failure =
            zip::failure_text(zip::at_entry(opened.error(), std::string(directory->name(entry))));
        return reading;
      }
      const auto got = reader.read(buffer);
      if (!got) {
        reading.failure = zip::failure_text(zip::at_entry(got.error(), std::string(directory->name(entry))));
        return reading;
      }
      if (*got == 0) break;
      content.append(buffer.data(), *got);
      reading.gave_too_much = reading.gave_too_much || content.size() > entry.size;
    }
    reading.files.emplace_back(directory->name(entry), std::move(content));
  }
  return reading;
}

TEST(CraftedArchives, GiveTheirVerdict) {
  test::TempDir dir;
  const auto path = dir / "archive.zip";
  for (const auto& crafted : crafted_archives()) {
    SCOPED_TRACE(crafted.what);
    test::write_file(path, crafted.bytes);
    const auto reading = read_archive(path, crafted.measured_size);
    if (crafted.refused == nullptr) {
      EXPECT_EQ(reading.failure, std::nullopt);
      EXPECT_EQ(reading.files, crafted.files);
    } else {
      EXPECT_EQ(reading.failure, crafted.refused);
    }
    // A bomb is stopped at its recorded size, not at its end.
    EXPECT_FALSE(reading.gave_too_much);
  }
}

std::vector<std::string> contents_of(const ZipFiles& files) {
  std::vector<std::string> contents;
  for (const auto& file : files) contents.push_back(file.second);
  return contents;
}

// Each reference reader's verdict is the row's. The readers do not agree on names: libzip reads
// unflagged UTF-8 as such, Python code page 437, unzip converts DOS names to ISO 8859-1, and only
// two of them take a Unicode path field. Where one reads other names than ours, ours must be the
// row's, written as the archive's author meant them, the row must say why they are the meant
// ones, and another reader must read them too: ours is never a reading of our own.
void expect_verdicts(const test::CraftedArchive& crafted, const test::ReferenceReadings& references,
                     const Reading& ours) {
  const std::tuple<const char*, const std::optional<test::ReferenceReading>*, test::Verdict> readers[] = {
      {"libzip", &references.libzip, crafted.references->libzip},
      {"Python", &references.python, crafted.references->python},
      {"Info-ZIP", &references.infozip, crafted.references->infozip}};
  bool other_names = false;
  bool same_names = false;
  for (const auto& [who, reading, verdict] : readers) {
    if (!reading->has_value()) continue;
    SCOPED_TRACE(who);
    const auto& theirs = **reading;
    const bool accepted = theirs.opened && theirs.error.empty();
    if (verdict == test::Verdict::refuses) {
      EXPECT_FALSE(accepted) << "files read: " << theirs.files.size();
      continue;
    }
    ASSERT_TRUE(accepted) << theirs.error;
    if (crafted.refused != nullptr) {
      EXPECT_NE(crafted.rule, nullptr) << "refused, though this reader reads it";
      continue;
    }
    if (verdict == test::Verdict::reads) {
      EXPECT_TRUE(test::reads_as(theirs, ours.files));
      same_names = true;
    } else {
      EXPECT_FALSE(test::reads_as(theirs, ours.files)) << "reads our names";
      EXPECT_EQ(contents_of(theirs.files), contents_of(ours.files));
      other_names = true;
    }
  }
  if (other_names) {
    EXPECT_EQ(ours.files, crafted.files);
    EXPECT_NE(crafted.rule, nullptr) << "no reason why ours are the names meant";
    EXPECT_TRUE(same_names) << "no reader reads our names";
  }
}

// Where libzip, Python's zipfile and Info-ZIP's unzip all take an archive, it reads as they read
// it; where they take one that is refused here, the rule that refuses it is named. Where a row
// gives their verdicts, each is checked.
TEST(CraftedArchives, AgreeWithTheReferenceReaders) {
  test::TempDir dir;
  const auto path = dir / "archive.zip";
  for (const auto& crafted : crafted_archives()) {
    if (crafted.measured_size != 0) continue;  // the references measure the file themselves
    // Info-ZIP's reading takes one unzip run a file: tens of thousands are minutes.
    if (crafted.files.size() > kMostReferenceFiles) continue;
    SCOPED_TRACE(crafted.what);
    test::write_file(path, crafted.bytes);
    const auto references = test::read_with_references(path);
    if (crafted.references) {
      expect_verdicts(crafted, references, read_archive(path, 0));
      continue;
    }
    if (!test::all_accept(references)) continue;
    if (crafted.refused != nullptr) {
      EXPECT_NE(crafted.rule, nullptr) << "refused, though every reference reads it";
      continue;
    }
    const auto ours = read_archive(path, 0);
    for (const auto* reference : {&references.libzip, &references.python, &references.infozip}) {
      if (reference->has_value()) {
        EXPECT_TRUE(test::reads_as(**reference, ours.files));
      }
    }
  }
}

// A caller that reads on after a failure must never take the 0 of an entry read and checked.
TEST(EntryReader, KeepsGivingItsFailure) {
  struct Case {
    const char* what;
    std::string bytes;
    zip::Fault fault;
  };
  const auto data = test::text_like(5000, 3);
  std::vector<Case> cases;
  {
    test::RawZip::Layout layout;
    auto bytes = test::RawZip().add({"a.bin", data}).bytes(&layout);
    bytes[layout.directory - 1] ^= 1;
    cases.push_back({"a CRC error", bytes, zip::Fault::crc});
  }
  cases.push_back({"deflated data shorter than its recorded size",
                   test::RawZip().add({"a.bin", data, false, 0, data.size() + 1, true}).bytes(),
                   zip::Fault::data_short});
  test::TempDir dir;
  for (const auto& [what, bytes, fault] : cases) {
    SCOPED_TRACE(what);
    test::write_file(dir / "archive.zip", bytes);
    const auto file = platform::open_for_reading(dir / "archive.zip");
    ASSERT_TRUE(file.ok());
    const auto directory = zip::read_directory(*file, bytes.size());
    ASSERT_TRUE(directory.ok()) << zip::failure_text(directory.error());
    zip::EntryReader reader(*file);
    ASSERT_TRUE(reader.open(directory->entries.at(0)).ok());
    std::vector<char> buffer(1024);
    auto got = reader.read(buffer);
    while (got.ok() && *got > 0) got = reader.read(buffer);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().fault, fault);
    for (int again = 0; again < 2; ++again) {
      const auto after = reader.read(buffer);
      EXPECT_FALSE(after.ok());
      if (after.ok()) break;
      EXPECT_EQ(after.error().fault, fault);
    }
  }
}

}  // namespace
}  // namespace ew
