/*
 * Tests hex output, hashing of single files, scanning a game folder into a list of path, size and
 * digest entries, checking a folder against a stored list, and the check_files command built on
 * that check. Lists made by scan_files are the stored lists that the verify and check tests
 * compare against, so those tests depend on the scan being right. Any call that could block on a
 * pipe runs inside test::expect_returns with the pipe's path. Cases that depend on file modes run
 * through test::as_plain_user, because a privileged process reads past permission bits.
 */
#include "game/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "core/sha256.h"
#include "game/check_files.h"
#include "game/install_pipeline.h"
#include "game/staging_names.h"
#include "platform/file_handle.h"
#include "platform/file_lock.h"
#include "support/launcher_fixture.h"
#include "support/plain_user.h"
#include "support/stuck_call.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::LauncherFixture;
using test::TempDir;
using test::write_file;

// Lowercase hex digests the tests expect for empty content and for the three bytes abc, as the
// Sha256File test confirms.
const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A 32-byte digest gives 64 characters: bytes 0 and 1 give "ab01", the 29 zero bytes from 2 to 30
// give 58 zeros, and byte 31 gives "f0". This shows the high nibble comes first and letters are
// lowercase.
TEST(HexLower, WritesHighNibbleFirstInLowerCase) {
  Digest digest{};
  digest[0] = 0xAB;
  digest[1] = 0x01;
  digest[31] = 0xF0;
  EXPECT_EQ(hex_lower(digest), "ab01" + std::string(58, '0') + "f0");
}

// Reading failures, here a missing path, a directory and a pipe, give nullopt rather than an error
// or the digest of nothing.
TEST(Sha256File, HashesContentAndGivesNothingForWhatCannotBeRead) {
  TempDir dir;
  write_file(dir / "abc", "abc");
  write_file(dir / "empty", "");
  EXPECT_EQ(sha256_file(dir / "abc"), kAbcSha);
  EXPECT_EQ(sha256_file(dir / "empty"), kEmptySha);
  EXPECT_EQ(sha256_file(dir / "missing"), std::nullopt);
  EXPECT_EQ(sha256_file(dir.path()), std::nullopt);
  // A pipe with no writer would block a plain open for reading, so the hash must return nullopt
  // without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  test::expect_returns(dir / "pipe", [&] { EXPECT_EQ(sha256_file(dir / "pipe"), std::nullopt); });
}

// Order is by raw path bytes, not case-insensitive. "B.txt" (0x42) comes before "a.txt" (0x61),
// and "a.txt" comes before "a/deeper/x" because '.' (0x2E) sorts below '/' (0x2F). Neither link
// appears, and the empty folder adds no entry.
TEST(ScanFiles, ListsEveryFileSortedByPathBytesWithoutFollowingLinks) {
  TempDir dir;
  Runtime runtime;
  const auto root = dir / "game";
  write_file(root / "a" / "z.txt", "");
  write_file(root / "a.txt", "abc");
  write_file(root / "B.txt", "bb");
  write_file(root / "a" / "deeper" / "x", "x");
  write_file(dir / "outside.txt", "outside");
  // Both links point outside the game folder; their absence from the expected list shows that
  // links are neither followed nor listed.
  std::filesystem::create_symlink(dir / "outside.txt", root / "link.txt");
  std::filesystem::create_directory_symlink(dir.path(), root / "linked-folder");
  std::filesystem::create_directories(root / "empty-folder");

  const auto files = scan_files(runtime, root);
  ASSERT_TRUE(files.ok()) << install_fault_text(files.error());
  const std::vector<FileEntry> expected = {
      {"B.txt", 2, "3b64db95cb55c763391c707108489ae18b4112d783300de38e033b4c98c3deaf"},
      {"a.txt", 3, kAbcSha},
      {"a/deeper/x", 1, "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881"},
      {"a/z.txt", 0, kEmptySha},
  };
  EXPECT_EQ(*files, expected);
}

// Both odd folder names become the same text "d\xef\xbf\xbd", and the invalid bytes in the file
// name are replaced the same way. The a\xfe.txt entry still has size 3 and the abc digest, so the
// file was opened by its real name. Sorting by bytes then puts "a.txt" before the replaced name.
TEST(ScanFiles, ListsANameThatIsNotUtf8AsTextButReadsTheFileItNames) {
  TempDir dir;
  Runtime runtime;
  write_file(dir / "game" / "d\xff" / "a\xfe.txt", "abc");
  write_file(dir / "game" / "d\xef\xbf\xbd" / "a.txt", "");
  const auto files = scan_files(runtime, dir / "game");
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(*files, (std::vector<FileEntry>{{"d\xef\xbf\xbd/a.txt", 0, kEmptySha},
                                            {"d\xef\xbf\xbd/a\xef\xbf\xbd.txt", 3, kAbcSha}}));
}

// An empty folder is a successful scan with no entries, not a failure.
TEST(ScanFiles, GivesTheEmptyListForAnEmptyFolder) {
  TempDir dir;
  Runtime runtime;
  std::filesystem::create_directories(dir / "empty");
  EXPECT_TRUE(scan_files(runtime, dir / "empty")->empty());
}

// A list that left out or emptied what it could not read would describe another folder: the scan
// fails instead, naming the first path it could not read.
TEST(ScanFiles, FailsNamingAFileOrFolderThatCannotBeRead) {
  namespace fs = std::filesystem;
  // plant damages the fresh game folder. An empty unreadable means the game folder itself. error
  // is the system message expected after the path.
  struct Case {
    const char* what;
    void (*plant)(const fs::path& game);
    const char* unreadable;  // below the game folder
    std::string error;
    bool stopped_by_modes = false;
  };
  const Case cases[] = {
      {"a file of no one's",
       [](const fs::path& game) {
         write_file(game / "data" / "locked.bin", "x");
         fs::permissions(game / "data" / "locked.bin", fs::perms::none);
       },
       "data/locked.bin", "Permission denied", true},
      {"a folder that cannot be listed",
       [](const fs::path& game) {
         write_file(game / "data" / "inside.bin", "x");
         // No read bit remains for anyone, so the folder cannot be listed; the failure names
         // "data", not the file inside it.
         fs::permissions(game / "data", fs::perms::owner_write | fs::perms::others_exec);
       },
       "data", "Permission denied", true},
      {"a pipe", [](const fs::path& game) { ASSERT_EQ(::mkfifo((game / "pipe").c_str(), 0644), 0); }, "pipe",
       make_error_code(platform::FileError::not_a_file).message()},
      {"no game folder at all", [](const fs::path& game) { fs::remove_all(game); }, "",
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The temporary folder and the game folder get 0755 so the plain user can reach everything
    // except what plant locked.
    fs::permissions(dir.path(), fs::perms(0755));  // reachable by the other user
    const auto game = dir / "game";
    write_file(game / "a.txt", "readable");
    fs::permissions(game, fs::perms(0755));
    c.plant(game);
    const auto unreadable = *c.unreadable == '\0' ? game : game / c.unreadable;
    const auto scan = [&]() -> std::optional<std::string> {
      Runtime runtime;
      const auto files = scan_files(runtime, game);
      if (files) return std::nullopt;
      return install_fault_text(files.error());
    };
    test::expect_returns(unreadable, [&] {
      const auto failure = c.stopped_by_modes ? test::as_plain_user(scan) : scan();
      // Failure text has the form "read: <full path>: <reason>", for example "read:
      // <tmp>/game/data/locked.bin: Permission denied".
      EXPECT_EQ(failure, "read: " + unreadable.string() + ": " + c.error);
    });
  }
}

// The 300 files are f1000 to f1299, with sizes i*37 bytes, from 0 up to 11063. The expected list
// is built in name order, so the result must be in path order whatever order the hashing finishes
// in.
TEST(ScanFiles, HashesManyFilesInListOrderWhateverThePoolDoes) {
  TempDir dir;
  Runtime runtime;
  std::vector<FileEntry> expected;
  for (int i = 0; i < 300; ++i) {
    // The 1000 offset keeps every name four digits long, so byte order matches numeric order and
    // the creation order.
    const std::string name = "f" + std::to_string(1000 + i);
    const std::string content(static_cast<std::size_t>(i) * 37, static_cast<char>('a' + (i % 26)));
    write_file(dir / "game" / name, content);
    expected.push_back({name, content.size(), *sha256_file(dir / "game" / name)});
  }
  const auto files = scan_files(runtime, dir / "game");
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(*files, expected);
}

// SetUp writes three files and stores their scanned list as the recorded install that each test
// damages or replaces.
class VerifyInstalledFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(game() / "a.txt", "abc");
    write_file(game() / "data" / "b.bin", "bb");
    write_file(game() / "c.txt", "c");
    stored = *scan_files(runtime, game());
  }
  std::filesystem::path game() const { return dir / "game"; }

  TempDir dir;
  Runtime runtime;
  std::vector<FileEntry> stored;
};

// Bad paths come back in stored order. a.txt keeps its size but changes content, so comparing
// sizes alone would miss it. c.txt is gone. The added data/b.bin entry has an empty digest, so it
// counts as bad even though the file on disk matches.
TEST_F(VerifyInstalledFiles, ReportsChangedMissingAndUnhashedEntriesInStoredOrder) {
  EXPECT_TRUE(verify_installed_files(runtime, game(), stored).empty());

  write_file(game() / "a.txt", "abd");  // same size, other content
  std::filesystem::remove(game() / "c.txt");
  auto with_empty_digest = stored;
  with_empty_digest.push_back({"data/b.bin", 2, ""});
  EXPECT_EQ(verify_installed_files(runtime, game(), with_empty_digest),
            (std::vector<std::string>{"a.txt", "c.txt", "data/b.bin"}));
}

// A pipe with size 0 matches the recorded size of the empty file; it must still be reported, and
// it must be reported without being read.
TEST_F(VerifyInstalledFiles, APipeInAnEmptyFilesPlaceIsBadAndNotWaitedOn) {
  write_file(game() / "empty", "");
  stored = *scan_files(runtime, game());
  std::filesystem::remove(game() / "empty");
  ASSERT_EQ(::mkfifo((game() / "empty").c_str(), 0600), 0);
  test::expect_returns(game() / "empty", [&] {
    EXPECT_EQ(verify_installed_files(runtime, game(), stored), std::vector<std::string>{"empty"});
  });
}

// When the whole folder is gone, each of the three stored entries counts as bad.
TEST_F(VerifyInstalledFiles, CountsEveryEntryOfADeletedFolder) {
  std::filesystem::remove_all(game());
  EXPECT_EQ(verify_installed_files(runtime, game(), stored).size(), stored.size());
}

// With either the folder or the list missing, the answer is known false with zero bad, and nothing
// is logged.
TEST(CheckFiles, AnswersUnknownWithoutAFolderOrAList) {
  Config without_folder;
  without_folder.files = {{"a.txt", 1, kAbcSha}};
  Config without_list;
  without_list.install_dir = "/nowhere";
  for (const auto& config : {without_folder, without_list}) {
    LauncherFixture launcher(config);
    const auto answer = check_files(launcher.context, nlohmann::json::object());
    EXPECT_EQ(answer.value, nlohmann::json({{"known", false}, {"bad", 0}}));
    EXPECT_EQ(launcher.log(), "");
  }
}

// A clean check logs nothing. A failing check logs one line with the count and the first bad path
// in stored order.
TEST(CheckFiles, CountsBadFilesAndLogsTheFirstOnlyWhenThereAreAny) {
  LauncherFixture launcher;
  const auto game = launcher.dir / "game";
  write_file(game / "a.txt", "abc");
  write_file(game / "b" / "c.txt", "c");
  {
    auto config = launcher.app.lock();
    config->install_dir = game.string();
    config->files = *scan_files(launcher.runtime, game);
  }
  EXPECT_EQ(check_files(launcher.context, {}).value, nlohmann::json({{"known", true}, {"bad", 0}}));
  EXPECT_EQ(launcher.log(), "");

  // One byte longer is bad, and so is the removed a.txt: two bad, and a.txt is first because it
  // comes first in the stored list.
  write_file(game / "b" / "c.txt", "cc");  // grown by a byte
  std::filesystem::remove(game / "a.txt");
  EXPECT_EQ(check_files(launcher.context, {}).value, nlohmann::json({{"known", true}, {"bad", 2}}));
  const auto log = launcher.log();
  EXPECT_NE(log.find(" check files: 2 changed or missing, first a.txt\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// Files compared while an install moves them in would count as bad although the install ends well.
TEST(CheckFiles, WaitsForAnInstallIntoTheFolderToEnd) {
  LauncherFixture launcher;
  const auto game = launcher.dir / "Games" / "Emberwake";
  write_file(game / "a.txt", "old");
  {
    auto config = launcher.app.lock();
    config->install_dir = game.string();
    config->files = *scan_files(launcher.runtime, game);
  }
  // Holding the same lock an install takes for this folder makes check_files wait.
  std::optional install(platform::lock_file(install_lock_for(game)));
  ASSERT_TRUE(install->ok());

  auto check = std::async(std::launch::async, [&] { return check_files(launcher.context, {}); });
  // A timeout after 200 ms shows that the check is blocked on the lock rather than finished.
  EXPECT_EQ(check.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The install puts the new file in place and records it before it lets go.
  write_file(game / "a.txt", "new");
  launcher.app.lock()->files = *scan_files(launcher.runtime, game);
  // Releasing the lock lets the check go on, and it compares against the list recorded while the
  // lock was held, so nothing is bad.
  install.reset();
  EXPECT_EQ(check.get().value, nlohmann::json({{"known", true}, {"bad", 0}}));
  // No lock file is left beside the folder once the check is over.
  EXPECT_FALSE(std::filesystem::exists(install_lock_for(game)));

  // Without a parent folder there is nothing to lock and nothing to wait for.
  std::filesystem::remove_all(game.parent_path());
  // With the parent folder removed the check does not wait, reports the one stored file as
  // missing, and does not recreate the parent.
  EXPECT_EQ(check_files(launcher.context, {}).value, nlohmann::json({{"known", true}, {"bad", 1}}));
  EXPECT_FALSE(std::filesystem::exists(game.parent_path()));
}

}  // namespace
}  // namespace ew
