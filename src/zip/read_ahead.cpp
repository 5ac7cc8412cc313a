/*
 * Implements exact reads of a file region and the ReadAhead buffer. `start` resets the buffer to a
 * new region. `take` and `some` hand out spans of the buffer. When the buffer runs dry, both call
 * `read_more`, which shifts the unread bytes to the front and reads the next chunk from the
 * region's next file position. Each chunk doubles the read-ahead size, up to 1 MiB.
 */
#include "zip/read_ahead.h"

#include <algorithm>

#include "platform/file_read.h"

namespace ew::zip {
namespace {

constexpr std::size_t kFirstReadAhead = std::size_t{64} * 1024;
constexpr std::size_t kMostReadAhead = std::size_t{1024} * 1024;

}  // namespace

Result<void, ZipFailure> read_exactly(const platform::FileHandle& file, std::span<char> buffer,
                                      std::uint64_t offset) {
  const auto got = platform::read_at(file, buffer, offset);
  if (!got) return fail(ZipFailure{.fault = Fault::read, .error = got.error()});
  if (*got != buffer.size()) return fail(ZipFailure{Fault::truncated});
  return {};
}

void ReadAhead::start(std::uint64_t from, std::uint64_t to) {
  at_ = held_ = 0;
  next_ = from;
  end_ = to;
  ahead_ = kFirstReadAhead;
}

Result<void, ZipFailure> ReadAhead::read_more(std::size_t at_least) {
  // What is left moves to the front, so that a record crossing the buffer's end comes out whole.
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
            buffer_.begin() + static_cast<std::ptrdiff_t>(held_), buffer_.begin());
  held_ -= at_;
  at_ = 0;
  // Reads whichever is larger: the bytes still missing for the caller, or the current read-ahead
  // size, but never past the region's end. The inner min keeps the subtraction from wrapping when
  // more is held than asked. For example, with 10 bytes held, 100 wanted and 64 KiB ahead, it
  // reads 64 KiB, or only what the region has left if that is less.
  const auto reading = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max(ahead_, at_least - std::min(at_least, held_)), end_ - next_));
  ahead_ = std::min(ahead_ * 2, kMostReadAhead);
  if (buffer_.size() < held_ + reading) buffer_.resize(held_ + reading);
  if (auto got = read_exactly(file_, std::span(buffer_).subspan(held_, reading), next_); !got) return got;
  held_ += reading;
  next_ += reading;
  return {};
}

Result<std::span<const char>, ZipFailure> ReadAhead::take(std::size_t count) {
  // Checking against `left()` first means `read_more` is never asked for more bytes than the
  // region still holds.
  if (count > left()) return fail(ZipFailure{Fault::record_invalid});
  if (held_ - at_ < count) {
    if (auto more = read_more(count); !more) return fail(std::move(more).error());
  }
  const std::span<const char> bytes(buffer_.data() + at_, count);
  at_ += count;
  return bytes;
}

Result<std::span<char>, ZipFailure> ReadAhead::some() {
  // Once the region is done and nothing is held, the span returned is empty.
  if (at_ == held_ && next_ < end_) {
    if (auto more = read_more(1); !more) return fail(std::move(more).error());
  }
  const std::span<char> bytes(buffer_.data() + at_, held_ - at_);
  at_ = held_;
  return bytes;
}

}  // namespace ew::zip
