/*
 * Checks DownloadMeter through add, take_report, got and complete: reports_for feeds chunks into a
 * meter of the given size and records got at each report. A report comes once more than 1 MiB has
 * arrived since the previous one, and again when the last byte arrives; a chunk that would pass
 * the size is refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/download_meter.h"

namespace ew {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// The got of each report for an archive of `size` arriving in `chunks`.
std::vector<std::uint64_t> reports_for(std::uint64_t size, const std::vector<std::uint64_t>& chunks) {
  DownloadMeter meter(size);
  std::vector<std::uint64_t> reported;
  for (const auto chunk : chunks) {
    EXPECT_TRUE(meter.add(chunk));
    if (meter.take_report()) reported.push_back(meter.got());
  }
  EXPECT_TRUE(meter.complete());
  return reported;
}

TEST(DownloadMeter, ReportsAfterMoreThanOneMebibyteAndForTheLastByte) {
  struct Case {
    const char* what;
    std::uint64_t size;
    std::vector<std::uint64_t> chunks;
    std::vector<std::uint64_t> reported;
  };
  // Tracing the small chunks: 1000000 + 48576 reaches exactly 1048576 without a report, and the
  // next byte makes 1048577, which reports. Then 951423 more is under a MiB since that report, and
  // the final 1000000 reaches 3000000, the size, which reports.
  const Case cases[] = {
      {"one chunk of exactly 1 MiB", kMiB, {kMiB}, {kMiB}},
      {"1 MiB + 1, then 10", kMiB + 11, {kMiB + 1, 10}, {kMiB + 1, kMiB + 11}},
      {"chunks of exactly 1 MiB: every second one, and the last once",
       5 * kMiB,
       {kMiB, kMiB, kMiB, kMiB, kMiB},
       {2 * kMiB, 4 * kMiB, 5 * kMiB}},
      {"chunks of exactly 1 MiB, the last also a second one",
       4 * kMiB,
       {kMiB, kMiB, kMiB, kMiB},
       {2 * kMiB, 4 * kMiB}},
      {"small chunks add up", 3000000, {1000000, 48576, 1, 951423, 1000000}, {1048577, 3000000}},
      {"an empty chunk after the end reports nothing more", 10, {10, 0}, {10}},
  };
  for (const auto& c : cases) EXPECT_EQ(reports_for(c.size, c.chunks), c.reported) << c.what;
}

TEST(DownloadMeter, RefusesTheChunkThatCrossesTheSizeWithoutCountingIt) {
  DownloadMeter meter(100);
  EXPECT_TRUE(meter.add(60));
  // 60 + 41 passes 100, so add refuses and got stays at 60. The 40 that fits exactly is still
  // accepted afterwards.
  EXPECT_FALSE(meter.add(41));
  EXPECT_EQ(meter.got(), 60U);
  EXPECT_FALSE(meter.complete());
  EXPECT_TRUE(meter.add(40));
  EXPECT_TRUE(meter.complete());
  EXPECT_FALSE(meter.add(1));
}

TEST(DownloadMeter, NeverOverflowsNearTheLargestSize) {
  DownloadMeter meter(UINT64_MAX);
  EXPECT_TRUE(meter.add(UINT64_MAX - 5));
  // Adding 6 would go one past UINT64_MAX. It is refused instead of wrapping, and the 5 that ends
  // exactly at the size still completes and reports.
  EXPECT_FALSE(meter.add(6));
  EXPECT_TRUE(meter.add(5));
  EXPECT_TRUE(meter.take_report());
}

}  // namespace
}  // namespace ew
