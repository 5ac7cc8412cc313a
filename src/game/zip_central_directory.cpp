/*
 * Finds a zip archive's central directory and then reads it record by record. find reads the
 * archive's tail and scans it for end records, following a zip64 locator when one sits right
 * before a record. It accepts the first candidate whose entry count matches and whose directory
 * ends before the end records. The resulting CentralDirectory reads through take, a sliding buffer
 * refilled by positional reads. Each record and its name therefore point into that buffer until
 * the next call, and next swaps in 64-bit values from the zip64 extra field.
 */
#include "game/zip_central_directory.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "game/little_endian.h"
#include "game/zip_error_text.h"
#include "platform/file_read.h"

namespace ew {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kRecordSize = 46;
// The end record's comment length is a 16-bit field, so the record and its comment always lie
// within the last kEndSize + kLongestComment bytes.
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint32_t kIn64 = 0xFFFFFFFF;  // the value stands in the zip64 extra field
constexpr std::size_t kBuffer = 1 << 20;

// Where an end record says the directory lies.
struct DirectoryPlace {
  std::uint64_t entries = 0;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;  // where the end records begin: the directory must end before
};

std::string inconsistent() { return zip_error_text(ZIP_ER_INCONS); }

// The zip64 end record the locator at `locator` points to, or nothing when there is none.
std::optional<DirectoryPlace> zip64_place(const platform::FileHandle& archive, const char* locator) {
  // The 64-bit field at offset 8 of the locator is the zip64 end record's archive position.
  const std::uint64_t at = little_endian_64(locator + 8);
  std::array<char, kEnd64Size> record{};
  const auto got = platform::read_at(archive, record, at);
  // A failed or short read or a wrong signature drops this candidate, and find goes on scanning.
  if (!got || *got != record.size() || little_endian_32(record.data()) != kEnd64Signature)
    return std::nullopt;
  // The limit is the zip64 record's own position, so the directory must end before that record.
  return DirectoryPlace{little_endian_64(record.data() + 32), little_endian_64(record.data() + 48),
                        little_endian_64(record.data() + 40), at};
}

// The directory an end record at `at` of the tail (which begins at `tail_start`) names.
std::optional<DirectoryPlace> place_named(const platform::FileHandle& archive, std::span<const char> tail,
                                          std::size_t at, std::uint64_t tail_start) {
  const char* end = tail.data() + at;
  // The record and its declared comment must fit in the tail. For example, at 100 in a 200-byte
  // tail with a 90-byte comment, 100 + 22 + 90 = 212 is rejected.
  if (at + kEndSize + little_endian_16(end + 20) > tail.size()) return std::nullopt;  // its comment
  // When a locator comes right before the record, only the zip64 record counts. If it cannot be
  // read, the candidate is dropped without falling back to the 16- and 32-bit fields.
  if (at >= kLocatorSize && little_endian_32(end - kLocatorSize) == kLocatorSignature) {
    return zip64_place(archive, end - kLocatorSize);
  }
  return DirectoryPlace{little_endian_16(end + 10), little_endian_32(end + 16), little_endian_32(end + 12),
                        tail_start + at};
}

// Replaces the 32-bit fields marked as standing in the zip64 extra field, in its order.
bool read_zip64_extra(std::span<const char> extra, std::uint64_t& size, std::uint64_t& compressed,
                      std::uint64_t& offset) {
  // Walks the extra area as a sequence of id and length headers, each followed by its data.
  while (extra.size() >= 4) {
    const std::uint16_t id = little_endian_16(extra.data());
    const std::size_t length = little_endian_16(extra.data() + 2);
    if (length > extra.size() - 4) return false;
    if (id == kZip64Extra) {
      std::span<const char> field = extra.subspan(4, length);
      // Only fields still equal to kIn64 take a value from the field, in the order size,
      // compressed, offset. If only the offset is marked, the field's first 8 bytes become the
      // offset.
      for (std::uint64_t* value : {&size, &compressed, &offset}) {
        if (*value != kIn64) continue;
        if (field.size() < 8) return false;
        *value = little_endian_64(field.data());
        field = field.subspan(8);
      }
      return true;
    }
    extra = extra.subspan(4 + length);
  }
  // With no zip64 field present, any value still marked kIn64 makes the record a fault.
  return size != kIn64 && compressed != kIn64 && offset != kIn64;
}

}  // namespace

CentralDirectory::CentralDirectory(const platform::FileHandle& archive, std::uint64_t start,
                                   std::uint64_t end)
    : archive_(&archive), next_(start), end_(end) {}

Result<CentralDirectory, std::string> CentralDirectory::find(const platform::FileHandle& archive,
                                                             std::uint64_t archive_size,
                                                             std::uint64_t entries) {
  // Reads enough to hold an end record with the longest comment plus a locator before it. An
  // archive shorter than that is read whole, from position 0.
  const auto tail_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(archive_size, kLongestComment + kEndSize + kLocatorSize));
  const std::uint64_t tail_start = archive_size - tail_size;
  std::vector<char> tail(tail_size);
  const auto got = platform::read_at(archive, tail, tail_start);
  if (!got) return fail(zip_error_text(ZIP_ER_READ, got.error()));
  if (*got != tail_size) return fail(zip_error_text(ZIP_ER_EOF));
  for (std::size_t at = 0; at + kEndSize <= tail_size; ++at) {
    if (little_endian_32(tail.data() + at) != kEndSignature) continue;
    const auto place = place_named(archive, tail, at, tail_start);
    // The check is written as size <= limit - start, after start <= limit, so start + size cannot
    // overflow.
    if (place && place->entries == entries && place->start <= place->limit &&
        place->size <= place->limit - place->start) {
      return CentralDirectory(archive, place->start, place->start + place->size);
    }
  }
  return fail(zip_error_text(ZIP_ER_NOZIP));
}

Result<const char*, std::string> CentralDirectory::take(std::size_t count) {
  // When fewer than `count` unread bytes remain, they are slid to the buffer's front and the
  // buffer is topped up from the archive. This moves bytes, so earlier pointers become invalid.
  // For example, with 16 bytes left and count 46, the 16 bytes move to the front and up to kBuffer
  // - 16 more are read.
  if (held_ - at_ < count) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(held_), buffer_.begin());
    held_ -= at_;
    at_ = 0;
    const std::uint64_t wanted = std::max(count, kBuffer) - held_;
    // The read is capped at the directory's end, so nothing past end_ is ever read.
    const auto reading = static_cast<std::size_t>(std::min(wanted, end_ - next_));
    // Even a read up to end_ cannot supply the record, so the directory ends mid-record.
    if (held_ + reading < count) return fail(inconsistent());  // the record runs past the directory
    // The buffer only grows, so later refills reuse its storage.
    buffer_.resize(std::max(buffer_.size(), held_ + reading));
    const auto got = platform::read_at(*archive_, std::span(buffer_).subspan(held_, reading), next_);
    if (!got) return fail(zip_error_text(ZIP_ER_READ, got.error()));
    if (*got != reading) return fail(zip_error_text(ZIP_ER_EOF));
    held_ += reading;
    next_ += reading;
  }
  const char* bytes = buffer_.data() + at_;
  at_ += count;
  return bytes;
}

Result<CentralRecord, std::string> CentralDirectory::next() {
  auto fixed = take(kRecordSize);
  if (!fixed) return fail(std::move(fixed).error());
  const char* record = *fixed;
  if (little_endian_32(record) != kRecordSignature) return fail(inconsistent());
  CentralRecord result;
  result.crc = little_endian_32(record + 16);
  result.compressed = little_endian_32(record + 20);
  result.size = little_endian_32(record + 24);
  result.local_header = little_endian_32(record + 42);
  const std::size_t name_size = little_endian_16(record + 28);
  const std::size_t extra_size = little_endian_16(record + 30);
  const std::size_t comment_size = little_endian_16(record + 32);
  // This take may move the buffer, so every fixed field is read from `record` before it. The
  // comment is taken only to skip past it.
  auto variable = take(name_size + extra_size + comment_size);
  if (!variable) return fail(std::move(variable).error());
  // The name points into the buffer and stays valid only until the next call to next.
  result.name = std::string_view(*variable, name_size);
  if (!read_zip64_extra({*variable + name_size, extra_size}, result.size, result.compressed,
                        result.local_header)) {
    return fail(inconsistent());
  }
  return result;
}

}  // namespace ew
