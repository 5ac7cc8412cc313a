#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ew::test {

// Writes `value` as `width` little-endian bytes at `at` of `bytes`, over what is there.
void put_at(std::string& bytes, std::size_t at, std::uint64_t value, int width);

// The CRC-32 of `bytes`.
std::uint32_t crc_of(const std::string& bytes);

// An Info-ZIP Unicode path extra field (0x7075) that vouches for the name bytes `raw` and names
// `named`.
std::string unicode_path_field(const std::string& raw, const std::string& named);

// An end of central directory record for `count` entries in the directory of `size` bytes at
// `start`, with a comment of `comment_size` bytes to follow and `disk` in both disk fields.
std::string end_record(std::uint64_t count, std::uint64_t size, std::uint64_t start,
                       std::size_t comment_size = 0, std::uint16_t disk = 0);

// An archive written byte by byte, for the forms libzip does not write on its own: zip64 records,
// data descriptors, data before the first entry, large extra fields, counts past 16 bits, and
// recorded sizes that the data does not match. Cases that take an archive apart change the bytes
// at the places `Layout` gives.
class RawZip {
 public:
  static constexpr std::uint16_t kDescriptor = 1U << 3;
  static constexpr std::uint16_t kUtf8Name = 1U << 11;
  static constexpr std::uint8_t kMadeOnDos = 0;
  static constexpr std::uint8_t kMadeOnUnix = 3;

  struct Entry {
    std::string name;
    std::string data;                // uncompressed
    bool zip64 = false;              // its sizes and place stand in zip64 fields of both headers
    std::size_t local_extra = 0;     // bytes of its local header's extra field, a zip64 field included
    std::size_t recorded_size = -1;  // the size both headers record; -1: the data's
    bool deflated = false;
    std::uint16_t flags = 0;  // of both headers; with kDescriptor the sizes and CRC follow the data
    bool descriptor_signature = true;
    // NOLINTBEGIN(readability-redundant-member-init): GCC's -Wmissing-field-initializers needs them
    std::string central_extra{};  // more extra fields of the central record
    std::string local_fields{};   // more extra fields of the local header, after its filler
    // NOLINTEND(readability-redundant-member-init)
    int descriptor_width = 0;  // bytes of each size in the data descriptor; 0: 8 with zip64, else 4
  };

  // Where the parts of the written archive begin.
  struct Layout {
    std::vector<std::size_t> local_headers;
    std::vector<std::size_t> central_records;
    std::size_t directory = 0;
    std::size_t end_record = 0;
  };

  RawZip& add(Entry entry);
  RawZip& prefix(std::string bytes);  // before the first entry; offsets still count from the file's start
  RawZip& after_directory(std::string bytes);  // between the directory and the end records
  RawZip& comment(std::string bytes);
  RawZip& zip64_end();  // zip64 end records even where no entry needs them
  // The system every central record says it was made on ("version made by"); Unix unless set.
  RawZip& made_on(std::uint8_t system);

  std::string bytes(Layout* layout = nullptr) const;

 private:
  std::vector<Entry> entries_;
  std::string prefix_;
  std::string after_directory_;
  std::string comment_;
  bool zip64_end_ = false;
  std::uint8_t made_on_ = kMadeOnUnix;
};

}  // namespace ew::test
