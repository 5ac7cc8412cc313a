#pragma once

#include <cstdint>

namespace ew {

// Counts the archive's bytes as they arrive and decides which chunks are reported: one report
// once more than 1 MiB arrived since the last, and one for the last byte.
class DownloadMeter {
 public:
  explicit DownloadMeter(std::uint64_t size) : size_(size) {}

  // Counts a chunk; false, counting nothing, when it would carry the archive past its size.
  bool add(std::uint64_t length);
  // Whether the chunk just counted is to be reported; a yes counts as reported.
  bool take_report();

  std::uint64_t got() const { return got_; }
  bool complete() const { return got_ == size_; }

 private:
  std::uint64_t size_;
  std::uint64_t got_ = 0;
  std::uint64_t last_reported_ = 0;
  bool counted_since_report_ = false;
};

}  // namespace ew
