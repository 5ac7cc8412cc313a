#include "zip/local_header.h"

#include <algorithm>
#include <array>
#include <span>

#include "zip/entry_name.h"
#include "zip/extra_field.h"
#include "zip/little_endian.h"
#include "zip/read_ahead.h"

namespace ew::zip {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::size_t kLocalSize = 30;
// Read with the header, so that the usual extra field takes no second read.
constexpr std::size_t kExtraRoom = 256;
constexpr std::uint16_t kEncrypted = 1U << 0;
constexpr std::uint16_t kDescriptor = 1U << 3;
constexpr std::uint16_t kZip64Field = 0x0001;

// The descriptor after the data: an optional signature, the CRC-32 and both sizes, of 8 bytes
// each where the local header has a zip64 field.
Result<std::uint64_t, Failure> descriptor_size(const platform::FileHandle& archive, std::uint64_t at,
                                               std::uint64_t limit, bool zip64) {
  if (limit - at < 4) return fail(Failure{Fault::overlap});
  std::array<char, 4> first{};
  if (auto read = read_exactly(archive, first, at); !read) return fail(std::move(read).error());
  const std::uint64_t signature = little_endian_32(first.data()) == kDescriptorSignature ? 4 : 0;
  return signature + 4 + (zip64 ? 16 : 8);
}

}  // namespace

Result<EntrySpan, Failure> read_local_header(const platform::FileHandle& archive, std::uint64_t at,
                                             std::string_view raw_name, std::uint64_t limit, Entry& entry,
                                             std::vector<char>& buffer) {
  if (at > limit || limit - at < kLocalSize + raw_name.size()) return fail(Failure{Fault::overlap});
  auto wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(kLocalSize + raw_name.size() + kExtraRoom, limit - at));
  buffer.resize(wanted);
  if (auto read = read_exactly(archive, buffer, at); !read) return fail(std::move(read).error());
  if (little_endian_32(buffer.data()) != kLocalSignature) return fail(Failure{Fault::inconsistent});
  const std::uint16_t flags = little_endian_16(buffer.data() + 6);
  const std::size_t name_size = little_endian_16(buffer.data() + 26);
  const std::size_t extra_size = little_endian_16(buffer.data() + 28);
  const std::uint64_t data = at + kLocalSize + name_size + extra_size;
  if (data > limit) return fail(Failure{Fault::overlap});
  if (kLocalSize + name_size + extra_size > wanted) {
    wanted = kLocalSize + name_size + extra_size;
    buffer.resize(wanted);
    if (auto read = read_exactly(archive, buffer, at); !read) return fail(std::move(read).error());
  }
  const std::string_view name(buffer.data() + kLocalSize, name_size);
  const std::string_view extra(buffer.data() + kLocalSize + name_size, extra_size);
  const std::uint16_t compared = kEncrypted | kDescriptor;
  if (name != raw_name || (flags & compared) != (entry.flags & compared) ||
      little_endian_16(buffer.data() + 8) != entry.method) {
    return fail(Failure{Fault::local_header_differs});
  }
  if (auto named = check_unicode_path(raw_name, extra); !named) return fail(std::move(named).error());
  const bool descriptor = (entry.flags & kDescriptor) != 0;
  if (!descriptor) {
    Zip64Values local{.size = little_endian_32(buffer.data() + 22),
                      .compressed = little_endian_32(buffer.data() + 18)};
    if (!apply_zip64_field(extra, local, false)) return fail(Failure{Fault::inconsistent});
    if (little_endian_32(buffer.data() + 14) != entry.crc || local.size != entry.size ||
        local.compressed != entry.compressed) {
      return fail(Failure{Fault::local_header_differs});
    }
  }
  if (entry.compressed > limit - data) return fail(Failure{Fault::overlap});
  std::uint64_t end = data + entry.compressed;
  if (descriptor) {
    const auto trailer =
        descriptor_size(archive, end, limit, find_extra_field(extra, kZip64Field).has_value());
    if (!trailer) return fail(std::move(trailer).error());
    if (*trailer > limit - end) return fail(Failure{Fault::overlap});
    end += *trailer;
  }
  entry.data = data;
  return EntrySpan{at, end};
}

}  // namespace ew::zip
