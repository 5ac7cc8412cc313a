/*
 * Counts arrived bytes against the expected size and limits reports to one per MiB past the last
 * report, plus the final byte.
 */
#include "game/download_meter.h"

namespace ew {
namespace {

constexpr std::uint64_t kReportEvery = 1048576;

}  // namespace

bool DownloadMeter::add(std::uint64_t length) {
  // Subtracting avoids overflow, and got_ never passes size_.
  if (length > size_ - got_) return false;
  got_ += length;
  counted_since_report_ = counted_since_report_ || length > 0;
  return true;
}

bool DownloadMeter::take_report() {
  if (!counted_since_report_) return false;
  if (got_ - last_reported_ <= kReportEvery && got_ != size_) return false;
  last_reported_ = got_;
  counted_since_report_ = false;
  return true;
}

}  // namespace ew
