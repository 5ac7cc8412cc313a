#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/file_handle.h"
#include "platform/result.h"
#include "zip/zip_failure.h"

namespace ew::zip {

// Fills `buffer` from `offset` on; a file that ends first has shrunk since it was measured.
Result<void, ZipFailure> read_exactly(const platform::FileHandle& file, std::span<char> buffer,
                                      std::uint64_t offset);

// Serves one region of a file front to back through a buffer of its own, reading ahead from 64 KiB
// to 1 MiB while the reads follow on. Reads go to the file's places, never its position, so that
// readers on other threads may share the file.
class ReadAhead {
 public:
  explicit ReadAhead(const platform::FileHandle& file) : file_(file) {}

  // Starts on the bytes from `from` up to `to`, which the file is known to hold.
  void start(std::uint64_t from, std::uint64_t to);

  // The next `count` bytes, valid until the next call; fails where the region ends first.
  Result<std::span<const char>, ZipFailure> take(std::size_t count);

  // The next bytes held, reading more when none are: empty only at the region's end.
  Result<std::span<char>, ZipFailure> some();

  // Gives `count` bytes of the last `some` back, as not taken.
  void put_back(std::size_t count) { at_ -= count; }

  std::uint64_t left() const { return end_ - next_ + (held_ - at_); }

 private:
  Result<void, ZipFailure> read_more(std::size_t at_least);

  const platform::FileHandle& file_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;      // the next byte not taken
  std::size_t held_ = 0;    // past the last byte held
  std::uint64_t next_ = 0;  // file position of the first byte not held
  std::uint64_t end_ = 0;
  std::size_t ahead_ = 0;
};

}  // namespace ew::zip
