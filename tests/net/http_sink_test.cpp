/*
 * Tests the download sinks, which take an HTTP status and then body chunks, refuse any chunk that
 * would pass a byte cap, and turn what happened into a TransferOutcome. FileSink writes the body
 * to a file, hashes it and reports each accepted chunk's length through a callback. BufferSink
 * keeps the body in memory. The last test checks how outcome() combines the sink's own stop with a
 * failure reported by the client.
 */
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
  // The cap is 3 and the file already holds a longer text, so the final read of just the accepted
  // bytes shows the old contents were replaced. The callback records each written chunk's length.
  FileSink sink(dir / "archive", 0600, 3, [&](std::uint64_t length) { written.push_back(length); });

  ASSERT_TRUE(sink.take_status(200));
  EXPECT_TRUE(sink.take_chunk("ab"));
  EXPECT_TRUE(sink.take_chunk("c"));
  // Taking "d" would make 4 bytes against a cap of 3, so the chunk is refused and never reaches
  // the callback, which only saw 2 and 1.
  EXPECT_FALSE(sink.take_chunk("d"));

  EXPECT_EQ(sink.outcome(std::nullopt).kind, TransferOutcome::Kind::too_big);
  EXPECT_EQ(sink.kept(), 3u);
  EXPECT_EQ(written, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(hex_lower(sink.digest()), kAbcSha256);
  // close() yields no error even after a too_big stop.
  EXPECT_FALSE(sink.close());
  EXPECT_EQ(test::read_file(dir / "archive"), "abc");
}

TEST(FileSink, LeavesTheFileAloneForAStatusOutside2xx) {
  test::TempDir dir;
  test::write_file(dir / "archive", "kept");
  // These statuses sit just below and just above the 2xx range, plus two common failure codes.
  // Each one is refused, reported with its status, and leaves the existing file unchanged.
  for (const std::uint16_t status :
       {std::uint16_t{199}, std::uint16_t{300}, std::uint16_t{404}, std::uint16_t{503}}) {
    SCOPED_TRACE(status);
    FileSink sink(dir / "archive", 0600, 100);
    EXPECT_FALSE(sink.take_status(status));
    const auto end = sink.outcome(std::nullopt);
    EXPECT_EQ(end.kind, TransferOutcome::Kind::refused);
    EXPECT_EQ(end.status, status);
    EXPECT_EQ(test::read_file(dir / "archive"), "kept");
  }
}

TEST(FileSink, ReportsAFileThatCannotBeCreated) {
  test::TempDir dir;
  // The parent folder does not exist, so take_status fails, and the outcome carries the matching
  // system error code.
  FileSink sink(dir / "missing" / "archive", 0600, 100);
  EXPECT_FALSE(sink.take_status(200));
  const auto end = sink.outcome(std::nullopt);
  EXPECT_EQ(end.kind, TransferOutcome::Kind::write_failed);
  EXPECT_EQ(end.write_error, std::errc::no_such_file_or_directory);
}

TEST(BufferSink, KeepsABodyOfExactlyTheCap) {
  // With a cap of 4, two 2-byte chunks fill it exactly and both are kept. Only the fifth byte
  // trips too_big.
  BufferSink exact(4);
  ASSERT_TRUE(exact.take_status(204));
  EXPECT_TRUE(exact.take_chunk("ab"));
  EXPECT_TRUE(exact.take_chunk("cd"));
  EXPECT_FALSE(exact.take_chunk("e"));
  EXPECT_EQ(exact.outcome(std::nullopt).kind, TransferOutcome::Kind::too_big);
  EXPECT_EQ(exact.body(), "abcd");
}

// One end per transfer: what stopped it, else the client's failure, else a complete answer,
// with the final status beside it.
TEST(TransferOutcome, IsTheSinksStopElseTheClientsFailureElseComplete) {
  using Kind = TransferOutcome::Kind;
  struct Case {
    const char* what;
    std::uint16_t status;
    std::vector<std::string> chunks;
    Kind without_failure;
  };
  // Every case uses a cap of 3, so "ab" then "cd" reaches 4 bytes and the second chunk is refused.
  // A status of 0 means take_status is never called, yet the outcome is still complete with status
  // 0.
  const Case cases[] = {
      {"a whole body", 200, {"ab"}, Kind::complete},
      {"no status yet", 0, {}, Kind::complete},
      {"a status outside 2xx", 404, {}, Kind::refused},
      {"a body past the cap", 200, {"ab", "cd"}, Kind::too_big},
  };
  const ClientFailure broken{.text = "connection reset"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BufferSink sink(3);
    if (c.status != 0 && sink.take_status(c.status)) {
      for (const auto& chunk : c.chunks) {
        if (!sink.take_chunk(chunk)) break;
      }
    }
    const auto end = sink.outcome(std::nullopt);
    EXPECT_EQ(end.kind, c.without_failure);
    EXPECT_EQ(end.status, c.status);
    // The client reports a failure only for transfers the sink did not stop.
    const auto after_failure = sink.outcome(broken);
    // A client failure turns only complete into broken. Refused and too_big stay as they are,
    // because the sink's stop came first.
    EXPECT_EQ(after_failure.kind, c.without_failure == Kind::complete ? Kind::broken : c.without_failure);
    if (after_failure.kind == Kind::broken) {
      EXPECT_EQ(after_failure.failure.text, "connection reset");
    }
    EXPECT_EQ(after_failure.status, c.status);
  }
}

}  // namespace
}  // namespace ew
