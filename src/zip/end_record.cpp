#include "zip/end_record.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "zip/little_endian.h"
#include "zip/read_ahead.h"
#include "zip/zip_format.h"

namespace ew::zip {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
// The widest search of the readers about: the longest comment and a byte more.
constexpr std::size_t kSearched = 0x10000 + kEndSize;
constexpr std::size_t kPaddingBlock = 10240;

// An end record's fields, and those of the zip64 end record its locator points to.
struct EndRecords {
  std::uint64_t at = 0;  // of the end record
  std::uint32_t disk = 0;
  std::uint32_t directory_disk = 0;
  std::uint64_t disk_entries = 0;
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t start = 0;
  std::uint64_t comment_end = 0;
  std::uint64_t ends_at = 0;  // where the end records begin: the directory's end
  bool zip64 = false;
};

EndRecords plain_fields(const char* end, std::uint64_t at) {
  return {.at = at,
          .disk = little_endian_16(end + 4),
          .directory_disk = little_endian_16(end + 6),
          .disk_entries = little_endian_16(end + 8),
          .entries = little_endian_16(end + 10),
          .size = little_endian_32(end + 12),
          .start = little_endian_32(end + 16),
          .comment_end = at + kEndSize + little_endian_16(end + 20),
          .ends_at = at};
}

// A field of the end record must be all ones or the zip64 record's value.
bool agrees(std::uint64_t plain, std::uint64_t wide, std::uint64_t all_ones) {
  return plain == all_ones || plain == wide;
}

// The end record at `at` (its bytes at `end`) with the zip64 record its locator points to, which
// must lie right before the locator.
Result<EndRecords, ZipFailure> read_end_records(const platform::FileHandle& archive, const char* end,
                                                std::uint64_t at, bool has_locator) {
  EndRecords plain = plain_fields(end, at);
  if (!has_locator) return plain;
  const char* locator = end - kLocatorSize;
  const std::uint64_t end64_at = little_endian_64(locator + 8);
  if (little_endian_32(locator + 4) != 0) return fail(ZipFailure{Fault::multi_disk});
  if (little_endian_32(locator + 16) > 1) return fail(ZipFailure{Fault::multi_disk});
  const std::uint64_t locator_at = at - kLocatorSize;
  if (end64_at > locator_at || locator_at - end64_at != kEnd64Size) {
    return fail(ZipFailure{Fault::zip64_end_misplaced});
  }
  std::array<char, kEnd64Size> record{};
  if (auto read = read_exactly(archive, record, end64_at); !read) return fail(std::move(read).error());
  if (little_endian_32(record.data()) != kEnd64Signature ||
      little_endian_64(record.data() + 4) != kEnd64Size - 12) {
    return fail(ZipFailure{Fault::zip64_end_invalid});
  }
  EndRecords wide = plain;
  wide.disk = little_endian_32(record.data() + 16);
  wide.directory_disk = little_endian_32(record.data() + 20);
  wide.disk_entries = little_endian_64(record.data() + 24);
  wide.entries = little_endian_64(record.data() + 32);
  wide.size = little_endian_64(record.data() + 40);
  wide.start = little_endian_64(record.data() + 48);
  wide.ends_at = end64_at;
  wide.zip64 = true;
  const bool same = agrees(plain.disk, wide.disk, kIn64Of16) &&
                    agrees(plain.directory_disk, wide.directory_disk, kIn64Of16) &&
                    agrees(plain.disk_entries, wide.disk_entries, kIn64Of16) &&
                    agrees(plain.entries, wide.entries, kIn64Of16) &&
                    agrees(plain.size, wide.size, kIn64Of32) && agrees(plain.start, wide.start, kIn64Of32);
  if (!same) return fail(ZipFailure{Fault::end_records_differ});
  return wide;
}

bool begins_with_record(const platform::FileHandle& archive, std::uint64_t at) {
  std::array<char, 4> first{};
  return read_exactly(archive, first, at) && little_endian_32(first.data()) == kRecordSignature;
}

// Whether a reader could take the end record at `at`: the directory it names lies before it and
// begins with a central record, or is empty. Some readers find the directory where its offset
// field says; those that take the last end record in the tail place it right before the end
// records by its size alone. A record that cannot be read counts, so that its fault is reported.
bool could_be_taken(const platform::FileHandle& archive, const Result<EndRecords, ZipFailure>& records,
                    bool last) {
  if (!records) return true;
  if (records->size > records->ends_at) return false;
  if (records->size == 0) return true;
  const bool named = records->start <= records->ends_at - records->size;
  if (named && begins_with_record(archive, records->start)) return true;
  return last && begins_with_record(archive, records->ends_at - records->size);
}

// bsdtar writing to a stream pads the archive with zeros to a whole block: zeros, and less than
// a block of them, hide no second reading.
bool only_padding(std::span<const char> after) {
  return after.size() < kPaddingBlock && std::ranges::all_of(after, [](char c) { return c == 0; });
}

}  // namespace

Result<DirectoryPlace, ZipFailure> find_directory(const platform::FileHandle& archive,
                                                  std::uint64_t archive_size) {
  const auto tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(archive_size, kSearched + kLocatorSize));
  const std::uint64_t tail_start = archive_size - tail_size;
  std::vector<char> tail(tail_size);
  if (auto read = read_exactly(archive, tail, tail_start); !read) return fail(std::move(read).error());

  const std::size_t first = tail_start == 0 ? 0 : kLocatorSize;
  std::optional<std::size_t> last;
  for (std::size_t at = first; at + kEndSize <= tail_size; ++at) {
    if (little_endian_32(tail.data() + at) == kEndSignature) last = at;
  }
  std::optional<Result<EndRecords, ZipFailure>> taken;
  for (std::size_t at = first; at + kEndSize <= tail_size; ++at) {
    if (little_endian_32(tail.data() + at) != kEndSignature) continue;
    const bool has_locator =
        at >= kLocatorSize && little_endian_32(tail.data() + at - kLocatorSize) == kLocatorSignature;
    auto records = read_end_records(archive, tail.data() + at, tail_start + at, has_locator);
    if (!could_be_taken(archive, records, at == last)) continue;
    // Readers search from either end and take the first they can: two would be read two ways.
    if (taken) return fail(ZipFailure{Fault::two_end_records});
    taken.emplace(records);
  }
  if (!taken) return fail(ZipFailure{Fault::not_zip});
  if (!*taken) return fail(std::move(*taken).error());
  const EndRecords& end = taken->value();
  // Bytes after the comment hide what some readers take for the archive's end.
  if (end.comment_end > archive_size) return fail(ZipFailure{Fault::comment_past_end});
  const std::span<const char> after(tail.data() + (end.comment_end - tail_start), tail.data() + tail_size);
  if (!only_padding(after)) {
    return fail(ZipFailure{.fault = Fault::bytes_after_end, .number = archive_size - end.comment_end});
  }
  if (end.disk != 0 || end.directory_disk != 0 || end.disk_entries != end.entries) {
    return fail(ZipFailure{Fault::multi_disk});
  }
  if (end.start + end.size != end.ends_at) return fail(ZipFailure{Fault::directory_misplaced});
  return DirectoryPlace{
      .start = end.start, .size = end.size, .entries = end.entries, .count_wraps = !end.zip64};
}

}  // namespace ew::zip
