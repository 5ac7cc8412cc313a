/*
 * Builds zip archives byte by byte. Each entry's local header and stored data go straight into the
 * output, while its central record is collected in a separate buffer that is appended after all
 * entries, followed by zip64 end records when needed and the classic end record. The builder
 * methods only store settings; bytes() does all the work and can report where each part landed.
 */
#include "support/raw_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace ew::test {
namespace {

// Appends the low `width` bytes of value, least significant first; e.g. 0x1234 with width 2 gives
// 34 12.
void put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits give raw deflate without a zlib header or trailer, which is what zip
  // method 8 stores.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound makes the buffer big enough for a single Z_FINISH call; it is then cut to what
  // was written.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

constexpr std::uint64_t kIn64 = 0xFFFFFFFF;

}  // namespace

void put_at(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  // at() throws std::out_of_range if the field would reach past the end, instead of growing the
  // string.
  for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string unicode_path_field(const std::string& raw, const std::string& named) {
  std::string field;
  put(field, 0x7075, 2);
  // The data size is 5 plus the name, because the version byte and the CRC-32 of the raw name come
  // first.
  put(field, 5 + named.size(), 2);
  put(field, 1, 1);
  put(field, crc_of(raw), 4);
  return field + named;
}

std::string end_record(std::uint64_t count, std::uint64_t size, std::uint64_t start, std::size_t comment_size,
                       std::uint16_t disk) {
  std::string record;
  put(record, 0x06054b50, 4);
  put(record, disk, 2);
  put(record, disk, 2);
  // Past 16 bits the count wraps, as several writers leave it.
  put(record, count & 0xFFFF, 2);
  put(record, count & 0xFFFF, 2);
  put(record, size, 4);
  put(record, start, 4);
  put(record, comment_size, 2);
  return record;
}

RawZip& RawZip::add(Entry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

RawZip& RawZip::prefix(std::string bytes) {
  prefix_ = std::move(bytes);
  return *this;
}

RawZip& RawZip::after_directory(std::string bytes) {
  after_directory_ = std::move(bytes);
  return *this;
}

RawZip& RawZip::comment(std::string bytes) {
  comment_ = std::move(bytes);
  return *this;
}

RawZip& RawZip::made_on(std::uint8_t system) {
  made_on_ = system;
  return *this;
}

RawZip& RawZip::zip64_end() {
  zip64_end_ = true;
  return *this;
}

std::string RawZip::bytes(Layout* layout) const {
  Layout where;
  std::string out = prefix_;
  std::string directory;
  bool any_zip64 = zip64_end_;
  for (const auto& entry : entries_) {
    // Offsets count from the start of out, so they include any prefix.
    const std::uint64_t offset = out.size();
    where.local_headers.push_back(out.size());
    const std::string stored = entry.deflated ? raw_deflate(entry.data) : entry.data;
    // The CRC-32 is always of the uncompressed data, deflated or not.
    const auto crc = crc_of(entry.data);
    const std::uint64_t size =
        entry.recorded_size == std::size_t(-1) ? entry.data.size() : entry.recorded_size;
    const bool described = (entry.flags & kDescriptor) != 0;
    const std::uint16_t method = entry.deflated ? 8 : 0;
    const std::uint16_t version = entry.zip64 ? 45 : 20;

    put(out, 0x04034b50, 4);
    put(out, version, 2);
    put(out, entry.flags, 2);
    put(out, method, 2);
    put(out, 0, 4);  // time and date
    // With a data descriptor the local CRC-32 and sizes are zero; the real values follow the data.
    put(out, described ? 0 : crc, 4);
    const std::uint64_t local_compressed = entry.zip64 ? kIn64 : stored.size();
    const std::uint64_t local_size = entry.zip64 ? kIn64 : size;
    put(out, described ? 0 : local_compressed, 4);
    put(out, described ? 0 : local_size, 4);
    const std::size_t zip64_field = entry.zip64 ? 20 : 0;
    // local_extra includes the 20-byte zip64 field; the rest becomes one padding field with a
    // 4-byte header, e.g. local_extra 30 with zip64 gives a 10-byte field: its header and 6 filler
    // bytes.
    const std::size_t filler = entry.local_extra > zip64_field ? entry.local_extra - zip64_field : 0;
    put(out, entry.name.size(), 2);
    put(out, zip64_field + filler + entry.local_fields.size(), 2);
    out += entry.name;
    if (entry.zip64) {
      put(out, 1, 2);
      put(out, 16, 2);
      put(out, described ? 0 : size, 8);
      put(out, described ? 0 : stored.size(), 8);
    }
    if (filler > 0) {
      put(out, 0xCAFE, 2);
      put(out, filler - 4, 2);
      out += std::string(filler - 4, '\x7f');
    }
    out += entry.local_fields;
    out += stored;
    if (described) {
      if (entry.descriptor_signature) put(out, 0x08074b50, 4);
      put(out, crc, 4);
      int width = entry.zip64 ? 8 : 4;
      if (entry.descriptor_width != 0) width = entry.descriptor_width;
      put(out, stored.size(), width);
      put(out, size, width);
    }

    any_zip64 = any_zip64 || entry.zip64;
    where.central_records.push_back(directory.size());
    put(directory, 0x02014b50, 4);
    // The system set by made_on() fills the high byte; the format version fills the low one.
    put(directory, (made_on_ << 8) | version, 2);
    put(directory, version, 2);
    put(directory, entry.flags, 2);
    put(directory, method, 2);
    put(directory, 0, 4);
    put(directory, crc, 4);
    put(directory, entry.zip64 ? kIn64 : stored.size(), 4);
    put(directory, entry.zip64 ? kIn64 : size, 4);
    put(directory, entry.name.size(), 2);
    // 28 bytes for the central zip64 field: its 4-byte header plus size, compressed size and
    // offset.
    put(directory, (entry.zip64 ? 28 : 0) + entry.central_extra.size(), 2);
    put(directory, 0, 2);  // comment
    put(directory, 0, 2);  // disk
    put(directory, 0, 2);
    // The Unix mode of a regular file with permissions 644 goes in the high 16 bits of the
    // external attributes.
    put(directory, std::uint64_t{0100644} << 16, 4);
    put(directory, entry.zip64 ? kIn64 : offset, 4);
    directory += entry.name;
    if (entry.zip64) {
      put(directory, 1, 2);
      put(directory, 24, 2);
      put(directory, size, 8);
      put(directory, stored.size(), 8);
      put(directory, offset, 8);
    }
    directory += entry.central_extra;
  }
  const std::uint64_t directory_at = out.size();
  where.directory = out.size();
  // Central record offsets were counted within the directory buffer and become file positions
  // here.
  for (auto& record : where.central_records) record += directory_at;
  out += directory;
  out += after_directory_;
  const std::uint64_t count = entries_.size();
  // The zip64 end record and its locator come after after_directory_, and the locator points back
  // at the zip64 record.
  if (any_zip64) {
    const std::uint64_t end64_at = out.size();
    put(out, 0x06064b50, 4);
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, count, 8);
    put(out, count, 8);
    put(out, directory.size(), 8);
    put(out, directory_at, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, end64_at, 8);
    put(out, 1, 4);
  }
  where.end_record = out.size();
  // With zip64 the classic record holds all-ones counts, size and start, so a reader must take
  // them from the zip64 record.
  out += any_zip64 ? end_record(0xFFFF, kIn64, kIn64, comment_.size())
                   : end_record(count, directory.size(), directory_at, comment_.size());
  out += comment_;
  if (layout != nullptr) *layout = std::move(where);
  return out;
}

}  // namespace ew::test
