/*
 * Tests unpack_archive, which extracts a zip archive into a stage folder, emptying the stage
 * first, and reports progress once per file. It runs either on one thread or through a Runtime
 * with a number of workers. Entry names go through safe_entry_path, which refuses any that could
 * leave the stage. Duplicates, file/folder clashes, impossible sizes, overlapping entries and
 * unsupported methods or encryption are refused before any file is written. The Unpack fixture
 * builds archives with ZipBuilder or RawZip and records reports, and the parallel tests run one
 * table of archives with one and with eight workers and demand the same outcome.
 */
#include "game/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/runtime.h"

#include "game/game_fixtures.h"
#include "support/raw_zip.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/text_like.h"

namespace ew {
namespace {

using test::RawZip;
using test::read_file;
using test::TempDir;
using test::text_like;
using test::ZipBuilder;

// One progress call as recorded: the phase text, the running sum of compressed bytes done, and the
// total handed to unpack_archive. The defaulted == lets whole report lists be compared.
struct Report {
  std::string phase;
  std::uint64_t got;
  std::uint64_t total;
  bool operator==(const Report&) const = default;
};

// The failure text, or nothing on success.
std::optional<std::string> failure_of(const Result<void, InstallFault>& result) {
  if (result) return std::nullopt;
  return install_fault_text(result.error());
}

class Unpack : public ::testing::Test {
 protected:
  // Writes the archive, unpacks it into the stage and appends each report. total defaults to 1000
  // and only passes through to the reports. Returns the failure text, or nullopt on success.
  std::optional<std::string> unpack(const ZipBuilder& zip, std::uint64_t total = 1000) {
    zip.write(archive());
    return failure_of(unpack_archive(archive(), stage(), total,
                                     [this](ProgressPhase phase, std::uint64_t got, std::uint64_t all) {
                                       reports.push_back({std::string(progress_phase_text(phase)), got, all});
                                     }));
  }
  std::filesystem::path archive() const { return dir / "download.zip"; }
  std::filesystem::path stage() const { return dir / "stage"; }

  // Each test gets a fresh temporary folder, and the archive and stage paths are derived from it.
  TempDir dir;
  std::vector<Report> reports;
};

// Each accepted name comes back relative, with backslashes read as separators and empty or "."
// parts dropped. A trailing separator or trailing "." leaves only the folder's name. Dots inside a
// part stay, and so does a colon after a digit or after two characters.
TEST(SafeEntryPath, AcceptsNamesThatStayInsideAndReadsBackslashAsSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"a//b/./c.txt", "a/b/c.txt"},
      {"a/./b.txt", "a/b.txt"},
      {"a\\b.txt", "a/b.txt"},
      {R"(a\\b\.\c)", "a/b/c"},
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

// Refused: any ".." part, a leading "." part (a "." further in is merely dropped), absolute paths
// with either separator, UNC and device prefixes, names holding a NUL byte, and any single letter
// followed by a colon, with or without a separator, in either case ("a:b" counts too).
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
      R"(\\server\share\x)",
      R"(\\?\C:\x)",
      R"(\\.\device\x)",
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

// Folder entries make no report, so three files give three reports. After the stored 7-byte
// program the sum is 7. The 200000 repeated x's then add less than their size because they
// deflate, and each later report adds more.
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

// On one thread the files are written in directory order, whatever their names, so that each
// report comes as its file is written, not all at the end.
TEST_F(Unpack, ReportsEachFileAsItIsWrittenOnOneThread) {
  // The callback counts the stage's entries at each report. Getting 1, 2, 3 for c, b, a shows each
  // file is on disk before its report and that the names are not sorted first.
  std::vector<std::size_t> written_at_report;
  ZipBuilder().file("c.txt", "c").file("b.txt", "b").file("a.txt", "a").write(archive());
  ASSERT_TRUE(unpack_archive(archive(), stage(), 1, [&](ProgressPhase, std::uint64_t, std::uint64_t) {
                const std::filesystem::directory_iterator files(stage());
                written_at_report.push_back(std::distance(begin(files), end(files)));
              }).ok());
  EXPECT_EQ(written_at_report, (std::vector<std::size_t>{1, 2, 3}));
}

// The stale file is gone afterwards, so the stage is emptied before unpacking rather than merged
// into.
TEST_F(Unpack, ReplacesWhateverAnEarlierRunLeftInTheStage) {
  test::write_file(stage() / "stale.txt", "old");
  ASSERT_FALSE(unpack(ZipBuilder().file("new.txt", "new")).has_value());
  EXPECT_FALSE(std::filesystem::exists(stage() / "stale.txt"));
  EXPECT_TRUE(std::filesystem::exists(stage() / "new.txt"));
}

// Each bad name follows a good entry, and the failure quotes the name as spelled in the archive.
// Nothing may land in dir, beside the stage.
TEST_F(Unpack, RefusesAnEntryOutsideTheFolderNamingIt) {
  for (const std::string name : {"../evil.txt", "..\\evil.txt", "/evil.txt", "C:/evil.txt", "./a.txt",
                                 "a/../b.txt", R"(\\server\share\evil.txt)"}) {
    const auto failure = unpack(ZipBuilder().file("fine.txt", "ok").file(name, "evil"));
    ASSERT_TRUE(failure.has_value()) << name;
    EXPECT_EQ(*failure, "zip entry outside the folder: " + name);
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.txt")) << name;
  }
}

// libzip finds the first entry of a name, Python's zipfile the last and `unzip -p` prints both:
// two files landing on one path are refused, however the archive spells them, before anything is
// written. Names differing only in case are two files here, as to every reader.
TEST_F(Unpack, RefusesTwoFilesLandingOnOnePathInBothForms) {
  // Builds a DOS-made archive: a.txt, then every name but the last holding GOOD, then the last
  // holding EVIL with last_flags, so the entry to refuse always comes last.
  const auto archive_of = [](std::vector<std::string> names, std::uint16_t last_flags = 0) {
    RawZip zip;
    zip.made_on(RawZip::kMadeOnDos);  // where an unflagged name is code page 437
    zip.add({"a.txt", "a"});
    const std::string last = names.back();
    names.pop_back();
    for (const auto& name : names) zip.add({name, "GOOD"});
    return zip.add({last, "EVIL", false, 0, std::size_t(-1), false, last_flags}).bytes();
  };
  struct Case {
    const char* what;
    std::string archive;
    bool refused;
    // NOLINTNEXTLINE(readability-redundant-member-init): GCC's -Wmissing-field-initializers needs it
    std::vector<std::pair<std::string, std::string>> files = {};
  };
  const Case cases[] = {
      {"one name twice", archive_of({"Emberwake.exe", "Emberwake.exe"}), true},
      {"a backslash for a slash", archive_of({"bin/Emberwake.exe", "bin\\Emberwake.exe"}), true},
      {"a dot part", archive_of({"bin/Emberwake.exe", "bin/./Emberwake.exe"}), true},
      {"a double slash", archive_of({"bin/Emberwake.exe", "bin//Emberwake.exe"}), true},
      {"code page 437's 0x82 and UTF-8's e-acute",
       archive_of({"caf\x82.txt", "caf\xC3\xA9.txt"}, RawZip::kUtf8Name), true},
      {"one name twice with another case between", archive_of({"Run.sh", "run.sh", "Run.sh"}), true},
      {"one name twice where a file and a folder share a name",
       RawZip()
           .add({"Saves", "file"})
           .add({"saves/", ""})
           .add({"Emberwake.exe", "GOOD"})
           .add({"Emberwake.exe", "EVIL"})
           .bytes(),
       true},
      {"one name twice with a folder of that name between",
       RawZip().add({"Saves", "GOOD"}).add({"Saves/", ""}).add({"Saves", "EVIL"}).bytes(), true},
      {"names differing only in case",
       archive_of({"Emberwake.exe", "EMBERWAKE.EXE"}),
       false,
       {{"Emberwake.exe", "GOOD"}, {"EMBERWAKE.EXE", "EVIL"}}},
  };
  Runtime runtime;
  // Both forms must agree on each case: one thread, and a Runtime with eight workers.
  const std::function<Result<void, InstallFault>(const ProgressFn&)> forms[] = {
      [&](const ProgressFn& progress) { return unpack_archive(archive(), stage(), 1, progress); },
      [&](const ProgressFn& progress) { return unpack_archive(runtime, archive(), stage(), 1, progress, 8); },
  };
  for (const auto& [what, bytes, refused, files] : cases) {
    SCOPED_TRACE(what);
    test::write_file(archive(), bytes);
    for (const auto& form : forms) {
      std::size_t reported = 0;
      const auto failure = failure_of(form([&](ProgressPhase, std::uint64_t, std::uint64_t) { ++reported; }));
      // A refused archive leaves the stage empty and gives no report, which shows the duplicate
      // check runs before any file is written.
      if (refused) {
        EXPECT_EQ(failure, "unzip: Two entries of one name");
        EXPECT_TRUE(std::filesystem::is_empty(stage()));
        EXPECT_EQ(reported, 0U);
      } else {
        EXPECT_EQ(failure, std::nullopt);
        for (const auto& [path, content] : files) EXPECT_EQ(read_file(stage() / path), content) << path;
      }
    }
  }
}

// A stored payload sits verbatim in the archive, so changing its first byte alters the data but
// not the recorded CRC. Extraction must then fail, naming the entry.
TEST_F(Unpack, FailsWithUnzipOnACrcMismatch) {
  const std::string payload = "payload-whose-crc-is-checked";
  ZipBuilder().file("data.bin", payload, ZipBuilder::Method::stored).write(archive());
  auto bytes = read_file(archive());
  const auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'P';
  test::write_file(archive(), bytes);

  const auto failure =
      failure_of(unpack_archive(archive(), stage(), 1, [](ProgressPhase, std::uint64_t, std::uint64_t) {}));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, "unzip: data.bin: CRC error");
}

// Bytes without a zip structure give a fixed text. A missing archive gives its path and the
// system's message, built here from std::errc so the expected text matches the platform's wording.
TEST_F(Unpack, FailsOnFilesThatAreNoArchive) {
  test::write_file(archive(), "this is not a zip archive");
  const auto not_zip =
      failure_of(unpack_archive(archive(), stage(), 1, [](ProgressPhase, std::uint64_t, std::uint64_t) {}));
  ASSERT_TRUE(not_zip.has_value());
  EXPECT_EQ(*not_zip, "unzip: not a zip archive");

  // A missing archive gives the system's text after the archive's path.
  const auto missing = failure_of(
      unpack_archive(dir / "missing.zip", stage(), 1, [](ProgressPhase, std::uint64_t, std::uint64_t) {}));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, (dir / "missing.zip").string() + ": " +
                          std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Link entries become regular files without execute bits that hold the target text, so "/etc" and
// "../.." lead nowhere. lstat is used so that a link would show as a link rather than as its
// target.
TEST_F(Unpack, WritesALinkEntryAsAPlainFileHoldingItsTarget) {
  const auto failure =
      unpack(ZipBuilder().symlink("escape", "/etc").symlink("up", "../..").file("x.txt", "x"));
  ASSERT_FALSE(failure.has_value()) << *failure;
  struct stat info {};
  ASSERT_EQ(::lstat((stage() / "escape").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0111, 0U);
  EXPECT_EQ(read_file(stage() / "escape"), "/etc");
  ASSERT_EQ(::lstat((stage() / "up").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

// With umask 022, recorded execute bits become 0755. Setuid and other special bits are dropped
// (04777 gives 0755), and entries without execute bits get 0644 whatever they record, so 0600
// widens to 0644.
TEST_F(Unpack, KeepsRecordedExecuteBitsAndNothingElseOfTheMode) {
  const mode_t old_mask = ::umask(022);
  const auto failure = unpack(ZipBuilder()
                                  .unix_file("run.sh", "#!/bin/sh\n", S_IFREG | 0755)
                                  .unix_file("setuid", "x", S_IFREG | 04777)
                                  .unix_file("private", "x", S_IFREG | 0600)
                                  .file("plain.txt", "x"));
  ::umask(old_mask);
  // The umask is restored before this assertion, so a failure here leaves the process mask as it
  // was.
  ASSERT_FALSE(failure.has_value()) << *failure;
  const std::pair<const char*, mode_t> expected[] = {
      {"run.sh", 0755}, {"setuid", 0755}, {"private", 0644}, {"plain.txt", 0644}};
  for (const auto& [name, mode] : expected) {
    struct stat info {};
    ASSERT_EQ(::stat((stage() / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, mode) << name;
  }
}

// With umask 077, 0755 narrows to 0700 and 0644 to 0600: the chosen modes are still cut by the
// process umask.
TEST_F(Unpack, LeavesThePlayersUmaskToNarrowTheModes) {
  const mode_t old_mask = ::umask(077);
  const auto failure =
      unpack(ZipBuilder().unix_file("run.sh", "#!/bin/sh\n", S_IFREG | 0755).file("plain.txt", "x"));
  ::umask(old_mask);
  ASSERT_FALSE(failure.has_value()) << *failure;
  const std::pair<const char*, mode_t> expected[] = {{"run.sh", 0700}, {"plain.txt", 0600}};
  for (const auto& [name, mode] : expected) {
    struct stat info {};
    ASSERT_EQ(::stat((stage() / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, mode) << name;
  }
}

// What a player would find in the stage: every path with its kind, mode and content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  // A missing stage gives an empty map, which is needed after failures where the stage may not
  // exist. lstat records a link as itself. Content is summarised by size and std::hash, enough to
  // compare two runs in one process.
  std::map<std::string, std::string> found;
  if (!std::filesystem::exists(root)) return found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(item.path().c_str(), &info);
    const auto name = item.path().lexically_relative(root).generic_string();
    if (S_ISDIR(info.st_mode)) {
      found[name] = "folder";
      continue;
    }
    const auto content = read_file(item.path());
    found[name] = "mode " + std::to_string(info.st_mode & 07777) + " size " + std::to_string(content.size()) +
                  " hash " + std::to_string(std::hash<std::string>{}(content));
  }
  return found;
}

// An archive with the stored entry holding `payload` damaged, so that its CRC check fails.
std::string damaged(const ZipBuilder& zip, const std::string& payload) {
  // Flips the lowest bit of the first place the payload appears. The payload must be stored so it
  // appears verbatim, and must not occur earlier, such as inside a name.
  auto bytes = zip.bytes();
  bytes[bytes.find(payload)] ^= 1;
  return bytes;
}

// failure_starts is matched as a prefix. contents are files whose bytes are checked after both
// runs, and folders are paths that must appear as folders in both snapshots.
struct ParallelCase {
  const char* name;
  std::string archive;
  const char* failure_starts;  // nullptr: succeeds
  // NOLINTBEGIN(readability-redundant-member-init): GCC's -Wmissing-field-initializers needs them
  std::vector<std::pair<std::string, std::string>> contents = {};
  std::vector<const char*> folders = {};  // left even when empty
  // NOLINTEND(readability-redundant-member-init)
};

// Built once on first use and shared by the parallel tests below. Each case pairs archive bytes
// with the expected failure prefix, or nullptr for success.
const std::vector<ParallelCase>& parallel_cases() {
  static const std::vector<ParallelCase> all = [] {
    std::vector<ParallelCase> cases;
    // The refused name comes after two good files, so names must be checked across the whole
    // directory before writing starts.
    cases.push_back(
        {"guard failure after files",
         ZipBuilder().file("a.txt", "a").file("b/c.txt", "c").file("b/../../evil.txt", "x").bytes(),
         "zip entry outside the folder: b/../../evil.txt"});
    {
      ZipBuilder zip;
      for (int i = 0; i < 200; ++i) zip.file("many/" + std::to_string(i) + ".txt", text_like(300, i));
      // Two refused names follow 200 good files, and only the first of them in the directory may
      // be reported.
      zip.file("C:/evil.txt", "x").file("../first-refused-is-not-this.txt", "x");
      cases.push_back({"guard failure among many", zip.bytes(), "zip entry outside the folder: C:/evil.txt"});
    }
    {
      const auto payload = text_like(3000, 7);
      cases.push_back({"crc failure",
                       damaged(ZipBuilder()
                                   .file("before.txt", text_like(5000, 1))
                                   .file("bad.bin", payload, ZipBuilder::Method::stored)
                                   .file("after.txt", text_like(5000, 2)),
                               payload),
                       "unzip: bad.bin: CRC error"});
    }
    {
      // The first failure in the directory wins, though it is the slowest to show.
      const auto payload = text_like(1 << 20, 8);
      // Creating a name this long fails, which gives the write: failure below. In "several
      // failures" it sits after big.bin's CRC failure, which must still be the one reported.
      const std::string long_name(300, 'n');
      cases.push_back({"several failures",
                       damaged(ZipBuilder()
                                   .file("ok.txt", "ok")
                                   .file("big.bin", payload, ZipBuilder::Method::stored)
                                   .file(long_name, "x")
                                   .folder(long_name + "d/"),
                               payload),
                       "unzip: big.bin: CRC error"});
      {
        // Files whose names differ only in case are written in directory order, so the first
        // failure is found first here too.
        RawZip::Layout layout;
        auto bytes = RawZip()
                         .add({"ok.txt", "ok"})
                         .add({"level.bin", text_like(3000, 11)})
                         .add({"LEVEL.bin", text_like(3000, 12), false, 0, std::size_t(-1), true})
                         .bytes(&layout);
        bytes[layout.local_headers[2] - 1] ^= 1;  // the last byte of level.bin's data
        // A deflate block of the reserved type.
        bytes[layout.local_headers[2] + 30 + std::string_view("LEVEL.bin").size()] = '\x07';
        cases.push_back(
            {"failures in files whose names differ only in case", bytes, "unzip: level.bin: CRC error"});
      }
      cases.push_back({"write failure", ZipBuilder().file("ok.txt", "ok").file("d/" + long_name, "x").bytes(),
                       "write: "});
    }
    {
      // libzip writes no two entries of one name: the second is renamed in the archive's bytes.
      auto bytes = ZipBuilder()
                       .unix_file("run.sh", "first", S_IFREG | 0755)
                       .file("other.txt", "o")
                       .file("run.s#", "second")
                       .file("x/y.txt", "1")
                       .file("x\\y.txt", "2")
                       .file("x//y.txt", "3")
                       .file("X/Y.txt", "other case")
                       .bytes();
      // Turns every run.s# into run.sh in both the local and central records, giving two entries
      // named run.sh. x/y.txt spelled with a backslash and with a double slash also lands on one
      // path.
      for (auto at = bytes.find("run.s#"); at != std::string::npos; at = bytes.find("run.s#"))
        bytes[at + 5] = 'h';
      cases.push_back({"duplicates", bytes, "unzip: Two entries of one name"});
    }
    // Only folder entries, one of them ended by a backslash; each must be made and kept though it
    // stays empty.
    cases.push_back({"folders only",
                     ZipBuilder().folder("a/").folder("a/b/").folder("c\\").bytes(),
                     nullptr,
                     {},
                     {"a", "a/b", "c"}});
    // Names that a case-blind file system would take as one: written in directory order.
    cases.push_back({"empty folder beside a file of the same name in another case",
                     ZipBuilder().file("Saves", "file").folder("saves/").folder("logs/").bytes(),
                     nullptr,
                     {{"Saves", "file"}},
                     {"saves", "logs"}});
    // No file system holds these: refused before anything is written, naming the file.
    const struct {
      const char* what;
      std::string archive;
      const char* failure;
    } not_to_be_held[] = {
        {"file where a folder is wanted",
         ZipBuilder().file("up", "file").file("ok.txt", "ok").file("up/x.txt", "x").bytes(),
         "unzip: up: both a file and a folder"},
        {"folder where a file is wanted", ZipBuilder().file("up/x.txt", "x").file("up", "file").bytes(),
         "unzip: up: both a file and a folder"},
        {"file where a folder is wanted, names between them in sorted order",
         ZipBuilder().file("up", "file").file("up-1", "1").file("UP.txt", "2").file("up/x.txt", "x").bytes(),
         "unzip: up: both a file and a folder"},
        {"a file and a folder entry of one name", ZipBuilder().folder("data/").file("data", "file").bytes(),
         "unzip: data: both a file and a folder"},
        {"a path through a link entry",
         ZipBuilder().unix_file("lib", "/etc", S_IFLNK | 0777).file("lib/x.so", "x").bytes(),
         "unzip: lib: both a file and a folder"},
        {"a file without a name", RawZip().add({"a.txt", "a"}).add({"", "x"}).bytes(),
         "unzip: entry 2: file without a name"},
    };
    // These cases join the table with no contents or folders to check.
    for (const auto& [what, archive, failure] : not_to_be_held) cases.push_back({what, archive, failure});
    {
      ZipBuilder zip;
      zip.folder("game/");
      // 2000 files in 17 folders, 64 to 563 bytes each, every third one stored, giving the workers
      // many small tasks.
      for (int i = 0; i < 2000; ++i) {
        zip.file("game/" + std::to_string(i % 17) + "/" + std::to_string(i) + ".txt",
                 text_like(64 + (i % 500), i),
                 i % 3 == 0 ? ZipBuilder::Method::stored : ZipBuilder::Method::deflated);
      }
      cases.push_back({"thousands of small files", zip.bytes(), nullptr});
    }
    cases.push_back({"one huge file",
                     ZipBuilder().file("small.txt", "s").file("huge.bin", text_like(8 << 20, 3)).bytes(),
                     nullptr});
    {
      // Records over the directory reader's buffer of 1 MiB, so that records cross its edge.
      ZipBuilder zip;
      std::string folders;
      for (int level = 0; level < 9; ++level)
        folders += std::string(200, static_cast<char>('a' + level)) + "/";
      for (int i = 0; i < 600; ++i) {
        zip.file(folders + std::to_string(i), text_like(10 + (i % 40), static_cast<unsigned>(i)));
      }
      cases.push_back({"a directory of long names over a megabyte",
                       zip.bytes(),
                       nullptr,
                       {{folders + "0", text_like(10, 0)}, {folders + "599", text_like(49, 599)}}});
    }
    // The contents of the first and last entries are checked, the 70000-byte one only through the
    // snapshot comparison.
    cases.push_back({"zip64 records",
                     RawZip()
                         .add({"Emberwake.exe", "program", true})
                         .add({"data/level.bin", text_like(70000, 9)})
                         .add({"data/small", "s", true})
                         .bytes(),
                     nullptr,
                     {{"Emberwake.exe", "program"}, {"data/small", "s"}}});
    // Local extra fields of 20000, 65535 (the most a 16-bit length holds) and 4 bytes, so each
    // entry's data must be found past its own local header.
    cases.push_back({"local headers with large extra fields",
                     RawZip()
                         .add({"a.txt", "first", false, 20000})
                         .add({"b.txt", text_like(100000, 4), true, 65535})
                         .add({"c.txt", "last", false, 4})
                         .bytes(),
                     nullptr,
                     {{"a.txt", "first"}, {"c.txt", "last"}}});
    // Without the UTF-8 flag a name made on DOS is code page 437.
    cases.push_back({"a name in code page 437",
                     RawZip()
                         .made_on(RawZip::kMadeOnDos)
                         .add({"caf\x82.txt", "cafe"})
                         .add({"ok.txt", "ok", true})
                         .bytes(),
                     nullptr,
                     {{"caf\xC3\xA9.txt", "cafe"}, {"ok.txt", "ok"}}});
    // A stored entry's size equals its compressed size, so 10 bytes recorded as 4 must be refused
    // by name, as must 4 bytes recorded as 10 below.
    cases.push_back({"stored data longer than its recorded size",
                     RawZip().add({"ok.txt", "ok"}).add({"long.bin", "0123456789", false, 0, 4}).bytes(),
                     "unzip: long.bin: size impossible for its compressed size"});
    cases.push_back({"stored data shorter than its recorded size",
                     RawZip().add({"short.bin", "0123", true, 0, 10}).add({"ok.txt", "ok"}).bytes(),
                     "unzip: short.bin: size impossible for its compressed size"});
    // Refused before a file is made or a block reserved.
    cases.push_back(
        {"a stored entry declaring 2 GiB",
         RawZip()
             .add({"ok.txt", "ok"})
             .add({"huge.bin", std::string(std::size_t{2} << 20, 'x'), false, 0, std::size_t{2} << 30})
             .bytes(),
         "unzip: huge.bin: size impossible for its compressed size"});
    {
      RawZip::Layout layout;
      auto bytes =
          RawZip().add({"a.txt", text_like(5000, 6)}).add({"a.txt", text_like(5000, 6)}).bytes(&layout);
      // Offset 42 of a central record holds the 4-byte offset of its local header. Both records
      // now point at the first entry's data.
      test::put_at(bytes, layout.central_records[1] + 42, layout.local_headers[0], 4);
      cases.push_back({"two central records naming one local header", bytes,
                       "unzip: a.txt: overlaps another entry, possible zip bomb"});
    }
    {
      const auto deflated = text_like(100000, 10);
      // 5000 prefix bytes shift every offset, and data descriptors put CRC and sizes after the
      // data; the reader must handle both.
      cases.push_back(
          {"data before the first entry and data descriptors",
           RawZip()
               .prefix(std::string(5000, '\x90'))
               .add({"a.txt", deflated, false, 0, std::size_t(-1), true, RawZip::kDescriptor})
               .add({"b.txt", "stored", true, 0, std::size_t(-1), false, RawZip::kDescriptor, false})
               .bytes(),
           nullptr,
           {{"a.txt", deflated}, {"b.txt", "stored"}}});
    }
    // A bzip2 entry is refused naming the method by number and name.
    cases.push_back({"bzip2 entry",
                     ZipBuilder().file("a.txt", "a").file("b.txt", "b", ZipBuilder::Method::bzip2).bytes(),
                     "unzip: b.txt: compression method 12 (BZIP2) not supported"});
    // Both ciphers are refused alike, each for an entry placed between two readable ones.
    for (const auto& [what, cipher] : {std::pair{"pkware-encrypted entry", ZipBuilder::Cipher::pkware},
                                       std::pair{"aes-encrypted entry", ZipBuilder::Cipher::aes256}}) {
      cases.push_back({what,
                       ZipBuilder()
                           .file("a.txt", text_like(5000, 4))
                           .encrypted_file("b.txt", "b", cipher)
                           .file("c.txt", text_like(5000, 5))
                           .bytes(),
                       "unzip: b.txt: encryption not supported"});
    }
    return cases;
  }();
  return all;
}

// reported_on_caller turns false if any report runs on a thread other than the one that called
// unpack_archive.
struct Outcome {
  std::optional<std::string> failure;
  std::map<std::string, std::string> files;
  std::vector<Report> reports;
  bool reported_on_caller = true;
};

// Each case is unpacked with one worker and then with eight into the same stage, the second run
// replacing the first. Eight workers must give the same failure, the same files on success, the
// same reports in order, all on the caller's thread and with strictly rising sums.
TEST(UnpackInParallel, GivesWhatOneWorkerGives) {
  Runtime runtime;
  TempDir dir;
  const auto run = [&](std::size_t workers) {
    Outcome outcome;
    const auto caller = std::this_thread::get_id();
    outcome.failure = failure_of(unpack_archive(
        runtime, dir / "download.zip", dir / "stage", 1 << 30,
        [&](ProgressPhase phase, std::uint64_t got, std::uint64_t all) {
          outcome.reports.push_back({std::string(progress_phase_text(phase)), got, all});
          if (std::this_thread::get_id() != caller) {
            outcome.reported_on_caller = false;
          }
        },
        workers));
    outcome.files = snapshot(dir / "stage");
    return outcome;
  };
  for (const auto& [name, archive, failure_starts, contents, folders] : parallel_cases()) {
    SCOPED_TRACE(name);
    test::write_file(dir / "download.zip", archive);
    const auto one = run(1);
    const auto many = run(8);

    if (failure_starts == nullptr) {
      EXPECT_FALSE(one.failure.has_value()) << *one.failure;
    } else {
      ASSERT_TRUE(one.failure.has_value());
      EXPECT_TRUE(one.failure->starts_with(failure_starts)) << *one.failure;
    }
    EXPECT_EQ(many.failure, one.failure);
    // After a failure the stage is thrown away, whatever it holds.
    if (!one.failure) {
      EXPECT_EQ(many.files, one.files);
    }
    // These contents are read after the eight-worker run, which replaced the stage left by the
    // first.
    for (const auto& [path, content] : contents) EXPECT_EQ(read_file(dir / "stage" / path), content) << path;
    for (const auto& outcome : {one, many}) {
      for (const std::string folder : folders) {
        const auto found = outcome.files.find(folder);
        EXPECT_TRUE(found != outcome.files.end() && found->second == "folder") << folder;
      }
    }
    EXPECT_EQ(many.reports, one.reports);
    EXPECT_TRUE(many.reported_on_caller);
    for (std::size_t i = 1; i < many.reports.size(); ++i)
      EXPECT_GT(many.reports[i].got, many.reports[i - 1].got);
  }
}

// Everything but an entry's data is checked before the first file is made.
TEST(UnpackInParallel, WritesNothingWhenANameOrTheDirectoryIsRefused) {
  // Skips cases that succeed and failures that only writing shows (write: and CRC errors). Every
  // other refusal must leave the stage empty or absent and give no report.
  Runtime runtime;
  TempDir dir;
  for (const auto& [name, archive, failure_starts, contents, folders] : parallel_cases()) {
    const std::string_view refused = failure_starts == nullptr ? "" : failure_starts;
    if (refused.empty() || refused.starts_with("write: ") || refused.ends_with(": CRC error")) continue;
    SCOPED_TRACE(name);
    test::write_file(dir / "download.zip", archive);
    std::size_t reports = 0;
    const auto result = unpack_archive(runtime, dir / "download.zip", dir / "stage", 1,
                                       [&](ProgressPhase, std::uint64_t, std::uint64_t) { ++reports; });
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(snapshot(dir / "stage").empty());
    EXPECT_EQ(reports, 0U);
  }
}

// Sizes about the archive reader's buffer steps and the size from which blocks are reserved,
// stored and deflated, so that reads end inside, at and past a buffer and jump between entries.
TEST(UnpackInParallel, WritesEveryByteOfEveryEntryWhateverItsSize) {
  // Sizes 0 and 1, just under, at and over 64 KiB and 1 MiB, and 3 MiB plus 7. Each is stored and
  // deflated with its own seed, so no two contents match.
  Runtime runtime;
  TempDir dir;
  const std::vector<std::size_t> sizes = {
      0, 1, (64 << 10) - 1, 64 << 10, (64 << 10) + 1, (1 << 20) - 1, 1 << 20, (3 << 20) + 7};
  ZipBuilder zip;
  std::map<std::string, std::string> expected;
  unsigned seed = 1;
  for (const auto size : sizes) {
    for (const auto method : {ZipBuilder::Method::stored, ZipBuilder::Method::deflated}) {
      const auto name =
          std::to_string(size) + (method == ZipBuilder::Method::stored ? ".stored" : ".deflated");
      expected[name] = text_like(size, seed++);
      zip.file(name, expected[name], method);
    }
  }
  zip.write(dir / "download.zip");
  for (const std::size_t workers : {1U, 8U}) {
    SCOPED_TRACE(workers);
    ASSERT_TRUE(unpack_archive(
                    runtime, dir / "download.zip", dir / "stage", 1,
                    [](ProgressPhase, std::uint64_t, std::uint64_t) {}, workers)
                    .ok());
    for (const auto& [name, content] : expected) {
      const auto path = dir / "stage" / name;
      EXPECT_EQ(read_file(path), content) << name;
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      // Nothing reserved is left past the end (the slack is for file systems' own rounding).
      EXPECT_LE(static_cast<std::uint64_t>(info.st_blocks) * 512, content.size() + (1 << 20)) << name;
    }
  }
}

// The expected final sum comes from libzip's compressed size for each of the 40 entries. The 40
// reports must never fall and must end there, though the total passed is only 7.
TEST(UnpackInParallel, ReportsEveryFileWithTheSumOfAllCompressedSizesLast) {
  Runtime runtime;
  TempDir dir;
  ZipBuilder zip;
  for (int i = 0; i < 40; ++i) zip.file("f/" + std::to_string(i), text_like(1000 + (i * 5000), i));
  zip.write(dir / "download.zip");

  std::uint64_t compressed = 0;
  int error = 0;
  // Opened read-only; zip_discard closes it without writing anything back.
  zip_t* archive = zip_open((dir / "download.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  for (zip_uint64_t i = 0; i < 40; ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, i, 0, &stat), 0);
    compressed += stat.comp_size;
  }
  zip_discard(archive);

  std::vector<std::uint64_t> sums;
  ASSERT_TRUE(unpack_archive(runtime, dir / "download.zip", dir / "stage", 7,
                             [&](ProgressPhase, std::uint64_t got, std::uint64_t) { sums.push_back(got); })
                  .ok());
  ASSERT_EQ(sums.size(), 40U);
  EXPECT_EQ(sums.back(), compressed);
  EXPECT_TRUE(std::ranges::is_sorted(sums));
}

}  // namespace
}  // namespace ew
