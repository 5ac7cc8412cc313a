#include "game/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "game/game_fixtures.h"
#include "support/temp_home.h"

namespace ew {
namespace {

using test::read_file;
using test::TempDir;
using test::ZipBuilder;

struct Report {
  std::string phase;
  std::uint64_t got;
  std::uint64_t total;
  bool operator==(const Report&) const = default;
};

class Unpack : public ::testing::Test {
 protected:
  std::optional<std::string> unpack(const ZipBuilder& zip, std::uint64_t total = 1000) {
    zip.write(archive());
    return unpack_archive(archive(), stage(), total,
                          [this](std::string_view phase, std::uint64_t got, std::uint64_t all) {
                            reports.push_back({std::string(phase), got, all});
                          });
  }
  std::filesystem::path archive() const { return dir / "download.zip"; }
  std::filesystem::path stage() const { return dir / "stage"; }

  TempDir dir;
  std::vector<Report> reports;
};

TEST(SafeEntryPath, AcceptsNamesThatStayInsideAndReadsBackslashAsSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"a//b/./c.txt", "a/b/c.txt"},
      {"a/./b.txt", "a/b.txt"},
      {"a\\b.txt", "a/b.txt"},
      {"a\\\\b\\.\\c", "a/b/c"},
      {"dir/", "dir"},
      {"dir\\", "dir"},
      {"a/b/.", "a/b"},
      {".hidden", ".hidden"},
      {"..a/b..", "..a/b.."},
      {"ab:c", "ab:c"},
      {"1:x", "1:x"},
      {"Emberwake.exe", "Emberwake.exe"},
  };
  for (const auto& [name, expected] : cases) {
    const auto path = safe_entry_path(name);
    ASSERT_TRUE(path.has_value()) << name;
    EXPECT_EQ(path->generic_string(), expected) << name;
    EXPECT_TRUE(path->is_relative()) << name;
  }
}

TEST(SafeEntryPath, RefusesNamesThatCouldLeaveTheFolder) {
  const std::string cases[] = {
      "../x",
      "..\\x",
      "a/../b",
      "a\\..\\b",
      "a/..",
      "..",
      "./a",
      ".\\a",
      ".",
      "./",
      "/a",
      "\\a",
      "/",
      "//server/share/x",
      "\\\\server\\share\\x",
      "\\\\?\\C:\\x",
      "\\\\.\\device\\x",
      "//",
      "C:a",
      "C:/a",
      "c:\\a",
      "C:",
      "z:x",
      "a:b",
      std::string("a\0b", 3),
      std::string("\0", 1),
  };
  for (const auto& name : cases) EXPECT_FALSE(safe_entry_path(name).has_value()) << name;
}

TEST_F(Unpack, WritesFilesAndFoldersInsideTheStageWithOneReportPerFile) {
  const std::string big(200000, 'x');
  const auto failure = unpack(ZipBuilder()
                                  .folder("game/")
                                  .folder("game/Emberwake_Data/")
                                  .file("game/Emberwake.exe", "program", ZipBuilder::Method::stored)
                                  .file("game\\Emberwake_Data\\level.bin", big)
                                  .file("game/a//b/./c.txt", "c"));
  ASSERT_FALSE(failure.has_value()) << *failure;
  EXPECT_EQ(read_file(stage() / "game/Emberwake.exe"), "program");
  EXPECT_EQ(read_file(stage() / "game/Emberwake_Data/level.bin"), big);
  EXPECT_EQ(read_file(stage() / "game/a/b/c.txt"), "c");

  ASSERT_EQ(reports.size(), 3U);
  EXPECT_EQ(reports[0], (Report{"unpack", 7, 1000}));  // stored: compressed size is the size
  EXPECT_GT(reports[1].got, 7U);
  EXPECT_LT(reports[1].got, 7U + big.size());  // deflated
  EXPECT_GT(reports[2].got, reports[1].got);
  for (const auto& report : reports) EXPECT_EQ(report.total, 1000U);
}

TEST_F(Unpack, ReplacesWhateverAnEarlierRunLeftInTheStage) {
  test::write_file(stage() / "stale.txt", "old");
  ASSERT_FALSE(unpack(ZipBuilder().file("new.txt", "new")).has_value());
  EXPECT_FALSE(std::filesystem::exists(stage() / "stale.txt"));
  EXPECT_TRUE(std::filesystem::exists(stage() / "new.txt"));
}

TEST_F(Unpack, RefusesAnEntryOutsideTheFolderNamingIt) {
  for (const std::string name : {"../evil.txt", "..\\evil.txt", "/evil.txt", "C:/evil.txt", "./a.txt",
                                 "a/../b.txt", "\\\\server\\share\\evil.txt"}) {
    const auto failure = unpack(ZipBuilder().file("fine.txt", "ok").file(name, "evil"));
    ASSERT_TRUE(failure.has_value()) << name;
    EXPECT_EQ(*failure, "zip entry outside the folder: " + name);
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.txt")) << name;
  }
}

TEST_F(Unpack, FailsWithUnzipOnACrcMismatch) {
  const std::string payload = "payload-whose-crc-is-checked";
  ZipBuilder().file("data.bin", payload, ZipBuilder::Method::stored).write(archive());
  auto bytes = read_file(archive());
  const auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'P';
  test::write_file(archive(), bytes);

  const auto failure =
      unpack_archive(archive(), stage(), 1, [](std::string_view, std::uint64_t, std::uint64_t) {});
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("unzip: ")) << *failure;
}

TEST_F(Unpack, FailsOnFilesThatAreNoArchive) {
  test::write_file(archive(), "this is not a zip archive");
  const auto not_zip =
      unpack_archive(archive(), stage(), 1, [](std::string_view, std::uint64_t, std::uint64_t) {});
  ASSERT_TRUE(not_zip.has_value());
  EXPECT_TRUE(not_zip->starts_with("unzip: ")) << *not_zip;

  // A missing archive gives the system's text alone.
  const auto missing =
      unpack_archive(dir / "missing.zip", stage(), 1, [](std::string_view, std::uint64_t, std::uint64_t) {});
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(Unpack, WritesALinkEntryAsAPlainFileHoldingItsTarget) {
  const auto failure =
      unpack(ZipBuilder().symlink("escape", "/etc").symlink("up", "../..").file("up/x.txt", "x"));
  // The second link cannot become a folder to write through: it is a file.
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("write: ")) << *failure;
  struct stat info {};
  ASSERT_EQ(::lstat((stage() / "escape").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0111, 0U);
  EXPECT_EQ(read_file(stage() / "escape"), "/etc");
  ASSERT_EQ(::lstat((stage() / "up").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(Unpack, KeepsRecordedExecuteBitsAndNothingElseOfTheMode) {
  const mode_t old_mask = ::umask(022);
  const auto failure = unpack(ZipBuilder()
                                  .unix_file("run.sh", "#!/bin/sh\n", S_IFREG | 0755)
                                  .unix_file("setuid", "x", S_IFREG | 04777)
                                  .unix_file("private", "x", S_IFREG | 0600)
                                  .file("plain.txt", "x"));
  ::umask(old_mask);
  ASSERT_FALSE(failure.has_value()) << *failure;
  const std::pair<const char*, mode_t> expected[] = {
      {"run.sh", 0755}, {"setuid", 0755}, {"private", 0644}, {"plain.txt", 0644}};
  for (const auto& [name, mode] : expected) {
    struct stat info {};
    ASSERT_EQ(::stat((stage() / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, mode) << name;
  }
}

}  // namespace
}  // namespace ew
