/*
 * Exercises the platform file layer, each test in a fresh temporary folder. It covers reading
 * whole files with and without a size bound, positional reads, private and appending writers,
 * creation modes and link handling. It also covers folder listing, entry info, folder creation,
 * renaming and tree removal. Each test plants the entries it needs with std::filesystem or POSIX
 * calls, calls the layer, and checks what the file system holds afterward.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/file_handle.h"
#include "platform/file_read.h"
#include "platform/folders.h"
#include "support/stuck_call.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FileError;

// Permission bits of the entry the path leads to, with links followed by stat and the set-id and
// sticky bits included; 0 when stat fails.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777U : 0U;
}

class FileLayer : public ::testing::Test {
 protected:
  test::TempDir dir;

  // Creates a named pipe in the test folder; a failed mkfifo is reported, but the test goes on
  // with the path.
  fs::path pipe(const std::string& name) const {
    const auto path = dir / name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
};

TEST_F(FileLayer, ReadsRegularFilesAndRefusesEveryOtherKindWithoutBlocking) {
  test::write_file(dir / "text", "abc");
  test::write_file(dir / "empty", "");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "text", dir / "link-to-text");
  fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
  const auto fifo = pipe("fifo");

  struct Case {
    fs::path path;
    std::optional<std::string> bytes;
    std::error_code error;
  };
  // Links are followed for reading. A folder, also through a link, gives is_a_directory; a pipe
  // and a device give not_a_file; a missing entry gives no_such_file_or_directory.
  const Case cases[] = {
      {dir / "text", "abc", {}},
      {dir / "empty", "", {}},
      {dir / "link-to-text", "abc", {}},
      {dir / "folder", std::nullopt, std::make_error_code(std::errc::is_a_directory)},
      {dir / "link-to-folder", std::nullopt, std::make_error_code(std::errc::is_a_directory)},
      {fifo, std::nullopt, FileError::not_a_file},
      {"/dev/null", std::nullopt, FileError::not_a_file},
      {dir / "missing", std::nullopt, std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const auto& c : cases) {
    // Every read runs inside test::expect_returns, handed the fifo, because the point here is that
    // no kind of entry, the pipe above all, makes a read wait.
    test::expect_returns(fifo, [&] {
      const auto read = platform::read_file(c.path);
      ASSERT_EQ(read.ok(), c.bytes.has_value()) << c.path;
      if (c.bytes) {
        EXPECT_EQ(*read, *c.bytes) << c.path;
      } else {
        // Compared by default_error_condition, so a code reported in another category still
        // matches the expected errc or FileError by meaning.
        EXPECT_EQ(read.error().default_error_condition(), c.error.default_error_condition())
            << c.path << ": " << read.error().message();
      }
    });
  }
}

TEST_F(FileLayer, ASizeBoundRefusesLargerFilesBeforeReadingThem) {
  test::write_file(dir / "ten", "0123456789");
  // The bound is inclusive: a 10-byte file is read with a bound of 10 and refused with 9.
  EXPECT_EQ(platform::read_file(dir / "ten", 10).value(), "0123456789");
  EXPECT_EQ(platform::read_file(dir / "ten", 9).error(), FileError::too_large);

  // Sparse: refused from its size alone, so the test reads nothing of it.
  test::write_file(dir / "huge", "");
  // 1 << 40 bytes, one TiB of holes, checked against a bound of 1 << 20, one MiB.
  fs::resize_file(dir / "huge", std::uint64_t{1} << 40);
  EXPECT_EQ(platform::read_file(dir / "huge", 1 << 20).error(), FileError::too_large);
}

TEST_F(FileLayer, APrivateFileWrittenInPiecesHoldsEveryPieceInOrder) {
  // Sizes about the 64 KiB the pieces are gathered into, so that pieces cross its edge and skip it.
  const std::vector<std::size_t> sizes = {0, 1, 65535, 1, 65536, 65537, 3, 200000, 0, 65534, 2, 7};
  std::string expected;
  const auto file = dir / "pieces";
  // The writer hands the callback a TextSink; each call appends one piece, and expected is built
  // in the same order for comparison.
  const auto error = platform::write_private_file(file, [&](const platform::TextSink& out) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // Piece i is filled with letter 'a' + i, from a to l, so a piece that is doubled, out of
      // order or cut short shows up as wrong letters.
      const std::string piece(sizes[i], static_cast<char>('a' + i));
      expected += piece;
      out(piece);
    }
  });
  ASSERT_EQ(error, std::error_code());
  EXPECT_EQ(test::read_file(file), expected);
  // Private means mode 0600: read and write for the owner only.
  EXPECT_EQ(mode_of(file), 0600U);
}

// Positional reads serve several readers of one handle: each gets its own place, whatever the
// others read, and a read past the end gives what there is.
TEST_F(FileLayer, ReadsAtAnyPlaceWithoutMovingTheHandle) {
  std::string content(300000, ' ');
  // Letters cycle with period 23, so a read from a wrong offset almost always shows bytes other
  // than the expected slice.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i % 23));
  test::write_file(dir / "data", content);
  const auto file = platform::open_for_reading(dir / "data");
  ASSERT_TRUE(file.ok());
  const auto size = platform::file_size(*file);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, content.size());
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    std::size_t expected;
  };
  // At 299990, asking for 20 gives the 10 bytes left. 300000 is the end and 400000 lies past it,
  // so both give 0. 12345 with 200000 lies wholly inside.
  for (const auto& [offset, length, expected] : std::vector<Case>{
           {0, 10, 10}, {299990, 20, 10}, {300000, 5, 0}, {400000, 5, 0}, {12345, 200000, 200000}}) {
    std::string buffer(length, '\0');
    const auto got = platform::read_at(*file, buffer, offset);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(*got, expected) << offset;
    // The offset is clamped to the content size so that substr does not throw for 400000; with
    // expected 0 the slice is empty.
    EXPECT_EQ(
        buffer.substr(0, expected),
        content.substr(static_cast<std::size_t>(std::min<std::uint64_t>(offset, content.size())), expected));
  }
  // The handle's own position never moved.
  std::string start(4, '\0');
  // read_some reads from the handle's own position, still 0 after every read_at, so it gets the
  // first four bytes.
  const auto read = platform::read_some(*file, start);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(*read, 4U);
  EXPECT_EQ(start, content.substr(0, 4));
}

TEST_F(FileLayer, CreatedFilesGetTheirModeEvenWhenALeftoverHadAWiderOne) {
  test::write_file(dir / "leftover", "old content");
  fs::permissions(dir / "leftover", fs::perms(0644));
  // create_file empties the leftover and narrows it from 0644 to 0600: a file that already existed
  // still gets the mode asked for.
  ASSERT_TRUE(platform::create_file(dir / "leftover", 0600));
  EXPECT_EQ(mode_of(dir / "leftover"), 0600U);
  EXPECT_EQ(test::read_file(dir / "leftover"), "");

  // write_private_file makes a new file with mode 0600 holding the given text.
  ASSERT_EQ(platform::write_private_file(dir / "fresh", "x"), std::error_code());
  EXPECT_EQ(mode_of(dir / "fresh"), 0600U);
  EXPECT_EQ(test::read_file(dir / "fresh"), "x");
}

TEST_F(FileLayer, ANewFileIsNeverOneAlreadyThere) {
  test::write_file(dir / "old", "old content");
  // Neither create_new_file nor write_private_file opens a name already taken; both fail with
  // file_exists and the old content stays.
  EXPECT_EQ(platform::create_new_file(dir / "old", 0600).error(), std::errc::file_exists);
  EXPECT_EQ(platform::write_private_file(dir / "old", "new"), std::errc::file_exists);
  EXPECT_EQ(test::read_file(dir / "old"), "old content");
}

// A link planted where a file is about to be written must never carry the write to its target,
// nor create a missing target.
TEST_F(FileLayer, NoWriterFollowsALinkAtItsName) {
  using Writer = bool (*)(const fs::path& path);
  // Each writer is reduced to success or failure so one loop can try them all; the masked variant
  // asks for 0644 under ModeRule::masked.
  const std::pair<const char*, Writer> writers[] = {
      {"create_file", [](const fs::path& path) { return platform::create_file(path, 0600).ok(); }},
      {"create_file masked",
       [](const fs::path& path) {
         return platform::create_file(path, 0644, platform::ModeRule::masked).ok();
       }},
      {"create_new_file", [](const fs::path& path) { return platform::create_new_file(path, 0600).ok(); }},
      {"open_for_append", [](const fs::path& path) { return platform::open_for_append(path, 0600).ok(); }},
      {"write_private_file", [](const fs::path& path) { return !platform::write_private_file(path, "x"); }},
  };
  for (const auto& [name, write] : writers) {
    // Each round rebuilds the target at 0644 and both links. It removes the links at its end so
    // the next round's create_symlink finds the names free.
    test::write_file(dir / "target", "kept");
    fs::permissions(dir / "target", fs::perms(0644));
    fs::create_symlink(dir / "target", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");
    // A link to an existing file and a link to nothing must both be refused.
    EXPECT_FALSE(write(dir / "link")) << name;
    EXPECT_FALSE(write(dir / "dangling")) << name;
    EXPECT_EQ(test::read_file(dir / "target"), "kept") << name;
    EXPECT_EQ(mode_of(dir / "target"), 0644U) << name;
    // The dangling link's target must not have been created through it.
    EXPECT_FALSE(fs::exists(dir / "missing")) << name;
    fs::remove(dir / "link");
    fs::remove(dir / "dangling");
  }
}

TEST_F(FileLayer, WritersRefuseAPipeOrFolderInsteadOfWaitingOnIt) {
  const auto fifo = pipe("fifo");
  fs::create_directory(dir / "folder");
  for (const auto& path : {fifo, dir / "folder"}) {
    test::expect_returns(fifo, [&] {
      // write_private_file returns an error code, so true means refused; open_for_append gives a
      // falsy result when it refuses.
      EXPECT_TRUE(platform::write_private_file(path, "x")) << path;
      EXPECT_FALSE(platform::open_for_append(path, 0600)) << path;
    });
  }
  // The refused write left the pipe in place rather than replacing it with a regular file.
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(FileLayer, AppendingCreatesTheFileAndKeepsWhatWasThere) {
  for (const char* part : {"one\n", "two\n"}) {
    // A new handle each round: the first creates log, and the second must add after what the first
    // wrote.
    auto file = platform::open_for_append(dir / "log", 0600);
    ASSERT_TRUE(file);
    EXPECT_EQ(platform::write_all(*file, part), std::error_code());
  }
  EXPECT_EQ(test::read_file(dir / "log"), "one\ntwo\n");
  EXPECT_EQ(mode_of(dir / "log"), 0600U);
  // A fresh append handle sees all 8 bytes of both parts, so opening for append does not truncate.
  EXPECT_EQ(platform::file_size(*platform::open_for_append(dir / "log", 0600)).value(), 8U);
}

TEST_F(FileLayer, AppendingGivesAnOlderFileItsModeToo) {
  test::write_file(dir / "log", "zero\n");
  fs::permissions(dir / "log", fs::perms(0644));
  // Opening an existing 0644 file for append narrows it to the asked 0600 and keeps its content.
  auto file = platform::open_for_append(dir / "log", 0600);
  ASSERT_TRUE(file);
  EXPECT_EQ(platform::write_all(*file, "one\n"), std::error_code());
  EXPECT_EQ(test::read_file(dir / "log"), "zero\none\n");
  EXPECT_EQ(mode_of(dir / "log"), 0600U);
}

TEST_F(FileLayer, ListsEntriesWithTheirOwnKindNeverFollowingLinks) {
  test::write_file(dir / "list" / "file", "x");
  fs::create_directory(dir / "list" / "folder");
  fs::create_directory_symlink(dir / "list" / "folder", dir / "list" / "link");
  ASSERT_EQ(::mkfifo((dir / "list" / "fifo").c_str(), 0600), 0);

  // Kinds come from each entry itself: the link to a folder is reported as a link, and the pipe as
  // other.
  const auto entries = platform::list_folder(dir / "list");
  ASSERT_TRUE(entries);
  std::map<std::string, EntryKind> kinds;
  for (const auto& entry : *entries) kinds[entry.name.string()] = entry.kind;
  EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{"fifo", EntryKind::other},
                                                     {"file", EntryKind::file},
                                                     {"folder", EntryKind::folder},
                                                     {"link", EntryKind::link}}));

  // A limit of 2 stops the listing at two of the four entries.
  EXPECT_EQ(platform::list_folder(dir / "list", 2)->size(), 2U);
  // A missing folder and a regular file both give a failed listing.
  EXPECT_FALSE(platform::list_folder(dir / "missing"));
  EXPECT_FALSE(platform::list_folder(dir / "list" / "file"));
}

TEST_F(FileLayer, EntryInfoFollowsALinkOnlyWhenAsked) {
  test::write_file(dir / "file", "12345");
  fs::create_symlink(dir / "file", dir / "link");
  // Links::follow describes the target, a 5-byte file, while Links::keep describes the link
  // itself.
  EXPECT_EQ(platform::entry_info(dir / "link", platform::Links::follow)->kind, EntryKind::file);
  EXPECT_EQ(platform::entry_info(dir / "link", platform::Links::follow)->size, 5U);
  EXPECT_EQ(platform::entry_info(dir / "link", platform::Links::keep)->kind, EntryKind::link);
  EXPECT_FALSE(platform::entry_info(dir / "missing", platform::Links::follow));
}

TEST_F(FileLayer, CreatesFoldersAndReportsAFileInTheWay) {
  EXPECT_EQ(platform::create_folders(dir / "a" / "b" / "c"), std::error_code());
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  // Creating folders that already exist counts as success.
  EXPECT_EQ(platform::create_folders(dir / "a" / "b"), std::error_code());

  test::write_file(dir / "file", "x");
  // A regular file standing in the path makes both calls fail with not_a_directory.
  EXPECT_EQ(platform::create_folders(dir / "file" / "below"), std::errc::not_a_directory);
  EXPECT_EQ(platform::create_folder(dir / "file", 0700), std::errc::not_a_directory);

  EXPECT_EQ(platform::create_folder(dir / "private", 0700), std::error_code());
  // Only the group and other bits are checked: the requested 0700 leaves none of them set.
  EXPECT_EQ(mode_of(dir / "private") & 0077U, 0U);
  // A second create_folder on an existing folder succeeds.
  EXPECT_EQ(platform::create_folder(dir / "private", 0700), std::error_code());
}

TEST_F(FileLayer, RenameReplacesAFileButNeverAFolder) {
  test::write_file(dir / "new", "new");
  test::write_file(dir / "old", "old");
  EXPECT_EQ(platform::rename_path(dir / "new", dir / "old"), std::error_code());
  EXPECT_EQ(test::read_file(dir / "old"), "new");

  test::write_file(dir / "new", "newer");
  fs::create_directory(dir / "folder");
  // A rename onto a folder fails with is_a_directory, and the folder is still there.
  EXPECT_EQ(platform::rename_path(dir / "new", dir / "folder"), std::errc::is_a_directory);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST_F(FileLayer, RemoveTreeTakesAFolderWithItsContentButNotALinksTarget) {
  test::write_file(dir / "kept" / "file", "x");
  test::write_file(dir / "tree" / "a" / "b", "x");
  fs::create_directory_symlink(dir / "kept", dir / "tree" / "link");
  // The tree holds a nested file and a link to the kept folder; removal takes the link itself and
  // leaves kept/file in place.
  platform::remove_tree(dir / "tree");
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_TRUE(fs::exists(dir / "kept" / "file"));
  platform::remove_tree(dir / "tree");  // already gone: nothing to do
}

}  // namespace
}  // namespace ew
