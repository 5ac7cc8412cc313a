#include "net/http_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

constexpr char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(FileSink, WritesHashesAndReportsOnlyTheChunksWithinTheCap) {
  test::TempDir dir;
  test::write_file(dir / "archive", "an older and longer file");
  std::vector<std::uint64_t> written;
  FileSink sink(dir / "archive", 0600, 3, [&](std::uint64_t length) { written.push_back(length); });

  ASSERT_TRUE(sink.take_status(200));
  EXPECT_TRUE(sink.take_chunk("ab"));
  EXPECT_TRUE(sink.take_chunk("c"));
  EXPECT_FALSE(sink.take_chunk("d"));

  EXPECT_TRUE(sink.too_big());
  EXPECT_FALSE(sink.write_failure());
  EXPECT_EQ(sink.kept(), 3u);
  EXPECT_EQ(written, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(hex_lower(sink.digest()), kAbcSha256);
  EXPECT_FALSE(sink.close());
  EXPECT_EQ(test::read_file(dir / "archive"), "abc");
}

TEST(FileSink, LeavesTheFileAloneForAStatusOutside2xx) {
  test::TempDir dir;
  test::write_file(dir / "archive", "kept");
  for (const std::uint16_t status :
       {std::uint16_t{199}, std::uint16_t{300}, std::uint16_t{404}, std::uint16_t{503}}) {
    SCOPED_TRACE(status);
    FileSink sink(dir / "archive", 0600, 100);
    EXPECT_FALSE(sink.take_status(status));
    EXPECT_TRUE(sink.refused());
    EXPECT_EQ(sink.status(), status);
    EXPECT_EQ(test::read_file(dir / "archive"), "kept");
  }
}

TEST(FileSink, ReportsAFileThatCannotBeCreated) {
  test::TempDir dir;
  FileSink sink(dir / "missing" / "archive", 0600, 100);
  EXPECT_FALSE(sink.take_status(200));
  EXPECT_FALSE(sink.refused());
  EXPECT_EQ(sink.write_failure(), std::errc::no_such_file_or_directory);
}

TEST(BufferSink, KeepsABodyOfExactlyTheCap) {
  BufferSink exact(4);
  ASSERT_TRUE(exact.take_status(204));
  EXPECT_TRUE(exact.take_chunk("ab"));
  EXPECT_TRUE(exact.take_chunk("cd"));
  EXPECT_FALSE(exact.take_chunk("e"));
  EXPECT_TRUE(exact.too_big());
  EXPECT_EQ(exact.body(), "abcd");
}

}  // namespace
}  // namespace ew
