/*
 * Gives one entry's data, uncompressed, to a caller who names where the entry lies. open reads the
 * local header together with the start of the data in one positional read, finds where the data
 * begins, and keeps whatever data arrived. read hands out stored bytes through copied or inflated
 * bytes through inflated. Both refill through fill with a read-ahead that doubles up to 1 MiB.
 * read keeps a running byte count and CRC-32 and checks them against the expected values at the
 * end. One z_stream is reset and reused, so a reader serves many entries, each opened before it is
 * read.
 */
#include "game/zip_entry_reader.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

#include "game/little_endian.h"
#include "game/zip_error_text.h"
#include "platform/file_read.h"

namespace ew {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalSize = 30;
// Read together with the local header, so that a small entry takes one read: room for the usual
// name and extra fields.
constexpr std::size_t kHeaderRoom = 4096;
// Data is read ahead from 64 KiB to 1 MiB while the entry goes on.
constexpr std::size_t kFirstReadAhead = std::size_t{64} * 1024;
constexpr std::size_t kMostReadAhead = std::size_t{1024} * 1024;

}  // namespace

ZipEntryReader::ZipEntryReader(const platform::FileHandle& archive, std::uint64_t archive_size)
    : archive_(archive), archive_size_(archive_size) {}

ZipEntryReader::~ZipEntryReader() {
  // The inflate stream exists only once a deflated entry has been opened.
  if (stream_ready_) inflateEnd(&stream_);
}

Result<void, std::string> ZipEntryReader::open(const ZipEntryPlace& entry) {
  entry_ = entry;
  produced_ = 0;
  // crc32_z with no data gives the CRC's starting value.
  crc_ = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  ended_ = false;
  // This guard keeps the subtraction below from wrapping.
  if (entry.local_header > archive_size_) return fail(zip_error_text(ZIP_ER_INCONS));

  // For example, an entry with 1000 compressed bytes in a large archive is read as 30 + 4096 +
  // 1000 = 5126 bytes in one go, capped at the archive's end.
  const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(
      kLocalSize + kHeaderRoom + std::min<std::uint64_t>(entry.compressed, kFirstReadAhead),
      archive_size_ - entry.local_header));
  if (input_.size() < first) input_.resize(first);
  const auto got = platform::read_at(archive_, std::span(input_).first(first), entry.local_header);
  if (!got) return fail(zip_error_text(ZIP_ER_READ, got.error()));
  if (*got < kLocalSize || little_endian_32(input_.data()) != kLocalSignature) {
    return fail(zip_error_text(ZIP_ER_INCONS));
  }
  // The data offset uses the local header's own name and extra lengths, which can differ from the
  // directory's.
  const std::uint64_t data_offset =
      kLocalSize + little_endian_16(input_.data() + 26) + little_endian_16(input_.data() + 28);
  const std::uint64_t data = entry.local_header + data_offset;
  // Written this way so that data + compressed cannot overflow.
  if (data > archive_size_ || entry.compressed > archive_size_ - data)
    return fail(zip_error_text(ZIP_ER_EOF));

  input_at_ = input_end_ = 0;
  // When the name and extra fields outrun what was read, no data is held. For example, with a
  // 5000-byte offset and 4126 bytes read, fill later reads everything from `data`.
  if (data_offset <= *got) {
    input_at_ = static_cast<std::size_t>(data_offset);
    input_end_ =
        input_at_ + static_cast<std::size_t>(std::min<std::uint64_t>(*got - data_offset, entry.compressed));
  }
  // Bytes already held are counted as read, so fill resumes right after them.
  next_ = data + (input_end_ - input_at_);
  left_ = entry.compressed - (input_end_ - input_at_);
  ahead_ = kFirstReadAhead;

  if (!entry.deflated) return {};
  // Negative window bits make zlib expect raw deflate data with no zlib header.
  const int status = stream_ready_ ? inflateReset(&stream_) : inflateInit2(&stream_, -MAX_WBITS);
  if (status != Z_OK) return fail(zip_error_text(ZIP_ER_MEMORY));
  stream_ready_ = true;
  return {};
}

Result<std::size_t, std::string> ZipEntryReader::read(std::span<char> out) {
  // After the end, further calls give 0 without repeating the checks.
  if (ended_) return std::size_t{0};
  auto got = entry_.deflated ? inflated(out) : copied(out);
  if (!got) return got;
  // A zero count ends the entry: the size is checked first, then the CRC.
  if (*got == 0) {
    ended_ = true;
    if (produced_ != entry_.size) return fail(zip_error_text(ZIP_ER_INCONS));
    if (crc_ != entry_.crc) return fail(zip_error_text(ZIP_ER_CRC));
    return std::size_t{0};
  }
  produced_ += *got;
  // More than the directory promised is never written, however much the data would give.
  if (produced_ > entry_.size) return fail(zip_error_text(ZIP_ER_INCONS));
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(out.data()), *got));
  return got;
}

Result<void, std::string> ZipEntryReader::fill() {
  // The read-ahead runs 64 KiB, 128 KiB, 256 KiB, 512 KiB and then 1 MiB for each later read of
  // the entry.
  const auto reading = static_cast<std::size_t>(std::min<std::uint64_t>(left_, ahead_));
  ahead_ = std::min(ahead_ * 2, kMostReadAhead);
  if (input_.size() < reading) input_.resize(reading);
  const auto got = platform::read_at(archive_, std::span(input_).first(reading), next_);
  if (!got) return fail(zip_error_text(ZIP_ER_READ, got.error()));
  // A short read means the archive ended before the entry's data did.
  if (*got != reading) return fail(zip_error_text(ZIP_ER_EOF));
  input_at_ = 0;
  input_end_ = reading;
  next_ += reading;
  left_ -= reading;
  return {};
}

Result<std::size_t, std::string> ZipEntryReader::copied(std::span<char> out) {
  if (input_at_ == input_end_) {
    // A stored entry ends once all its compressed bytes have been handed out.
    if (left_ == 0) return std::size_t{0};
    if (auto filled = fill(); !filled) return fail(std::move(filled).error());
  }
  const std::size_t count = std::min(out.size(), input_end_ - input_at_);
  std::memcpy(out.data(), input_.data() + input_at_, count);
  input_at_ += count;
  return count;
}

Result<std::size_t, std::string> ZipEntryReader::inflated(std::span<char> out) {
  for (;;) {
    // The buffer is refilled only when empty. Once nothing is left, inflate still runs with no
    // input so that it can flush pending output.
    if (input_at_ == input_end_ && left_ > 0) {
      if (auto filled = fill(); !filled) return fail(std::move(filled).error());
    }
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data() + input_at_);
    stream_.avail_in = static_cast<uInt>(input_end_ - input_at_);
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream_, Z_NO_FLUSH);
    // Records how much input inflate consumed.
    input_at_ = input_end_ - stream_.avail_in;
    const std::size_t count = out.size() - stream_.avail_out;
    // Compressed bytes after the end of the stream are left unread, as every unzip does.
    if (status == Z_STREAM_END) {
      // Data given together with the stream's end is returned first; the next call gives 0.
      if (count == 0) return std::size_t{0};
      left_ = 0;
      input_at_ = input_end_;
      return count;
    }
    // With no input left and no progress made, the deflate stream was cut short.
    if (status == Z_BUF_ERROR && left_ == 0) return fail(zip_error_text(ZIP_ER_EOF));
    if (status != Z_OK) return fail(zip_error_text(ZIP_ER_COMPRESSED_DATA));
    // No output yet with Z_OK means more input is needed, so the loop refills and continues.
    if (count > 0) return count;
  }
}

}  // namespace ew
