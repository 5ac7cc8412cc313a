#include "zip/local_header.h"

#include <algorithm>
#include <array>
#include <span>

#include "zip/entry_name.h"
#include "zip/extra_field.h"
#include "zip/little_endian.h"
#include "zip/read_ahead.h"
#include "zip/zip_format.h"

namespace ew::zip {
namespace {

constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::size_t kLocalSize = 30;
// Read with the header, so that the usual extra field takes no second read.
constexpr std::size_t kExtraRoom = 256;

// The descriptor after the data: an optional signature, the CRC-32 and both sizes, of 4 bytes
// each, or of 8 where the sizes may be zip64's: where the local header has a zip64 field (though
// writers may still write 4, which every reader takes), or where the central record's sizes stand
// in its zip64 field (Java and Go leave the local header without one). A CRC-32 can read as the
// signature: the reading taken is the one giving the central record's values, and none or both of
// them is a difference. Where both widths give them (small sizes, zeros after), the descriptor
// takes the 8-byte one, as the zeros that a 4-byte reading leaves hide nothing.
struct Descriptor {
  std::uint64_t size = 0;
  bool differs = false;
};

Result<Descriptor, ZipFailure> read_descriptor(const platform::FileHandle& archive, std::uint64_t at,
                                               std::uint64_t limit, bool zip64, const Entry& entry) {
  if (limit - at < 4) return fail(ZipFailure{Fault::runs_into_directory});
  std::array<char, 4 + 4 + 16> bytes{};
  const auto available = static_cast<std::size_t>(std::min<std::uint64_t>(limit - at, bytes.size()));
  const std::span<char> read_part(bytes.data(), available);
  if (auto read = read_exactly(archive, read_part, at); !read) return fail(std::move(read).error());
  const auto number = [&](std::size_t from, std::size_t width) {
    return width == 8 ? little_endian_64(bytes.data() + from)
                      : std::uint64_t{little_endian_32(bytes.data() + from)};
  };
  // The end of the widest reading from `from` that gives the record's values, or 0.
  const auto fitting_end = [&](std::size_t from) {
    std::size_t fits = 0;
    for (const std::size_t width : {std::size_t{4}, std::size_t{8}}) {
      const std::size_t end = from + 4 + (2 * width);
      if ((width == 4 || zip64) && end <= available && little_endian_32(bytes.data() + from) == entry.crc &&
          number(from + 4, width) == entry.compressed && number(from + 4 + width, width) == entry.size) {
        fits = end;
      }
    }
    return fits;
  };
  const bool signed_form = little_endian_32(bytes.data()) == kDescriptorSignature;
  const std::size_t signed_end = signed_form ? fitting_end(4) : 0;
  const std::size_t bare_end = fitting_end(0);
  if ((signed_end != 0) != (bare_end != 0)) return Descriptor{.size = std::max(signed_end, bare_end)};
  return Descriptor{.size = (signed_form ? 4U : 0U) + 12, .differs = true};
}

// A value that a local header under a data descriptor may leave 0, but not give otherwise.
bool left_or_same(std::uint64_t local, std::uint64_t central) { return local == 0 || local == central; }

// The local header's CRC-32 and sizes against the central record's: the same, or, under a data
// descriptor, left 0. Streaming readers take them; writers leave them 0 or write the record's own.
Result<void, ZipFailure> compare_values(const char* header, std::string_view extra, const Entry& entry) {
  const std::uint32_t crc = little_endian_32(header + 14);
  Zip64Values local{.size = little_endian_32(header + 22), .compressed = little_endian_32(header + 18)};
  const bool sizes_read = apply_zip64_field(extra, local, false);
  if ((entry.flags & kDescriptor) == 0) {
    if (!sizes_read) return fail(ZipFailure{Fault::zip64_field_invalid});
    if (crc != entry.crc || local.size != entry.size || local.compressed != entry.compressed) {
      return fail(ZipFailure{Fault::local_values_differ});
    }
    return {};
  }
  if (!left_or_same(crc, entry.crc) || (sizes_read && (!left_or_same(local.size, entry.size) ||
                                                       !left_or_same(local.compressed, entry.compressed)))) {
    return fail(ZipFailure{Fault::local_values_differ});
  }
  return {};
}

}  // namespace

Result<EntrySpan, ZipFailure> read_local_header(const platform::FileHandle& archive, std::uint64_t at,
                                                EntryName entry_name, std::uint64_t limit, Entry& entry,
                                                std::vector<char>& buffer) {
  const std::string_view raw_name = entry_name.raw;
  if (at > limit || limit - at < kLocalSize + raw_name.size()) {
    return fail(ZipFailure{Fault::header_past_directory});
  }
  auto wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(kLocalSize + raw_name.size() + kExtraRoom, limit - at));
  buffer.resize(wanted);
  if (auto read = read_exactly(archive, buffer, at); !read) return fail(std::move(read).error());
  if (little_endian_32(buffer.data()) != kLocalSignature) return fail(ZipFailure{Fault::no_local_header});
  const std::uint16_t flags = little_endian_16(buffer.data() + 6);
  const std::size_t name_size = little_endian_16(buffer.data() + 26);
  const std::size_t extra_size = little_endian_16(buffer.data() + 28);
  const std::uint64_t data = at + kLocalSize + name_size + extra_size;
  if (data > limit) return fail(ZipFailure{Fault::runs_into_directory});
  if (kLocalSize + name_size + extra_size > wanted) {
    wanted = kLocalSize + name_size + extra_size;
    buffer.resize(wanted);
    if (auto read = read_exactly(archive, buffer, at); !read) return fail(std::move(read).error());
  }
  const std::string_view name(buffer.data() + kLocalSize, name_size);
  const std::string_view extra(buffer.data() + kLocalSize + name_size, extra_size);
  const std::uint16_t compared = kEncrypted | kDescriptor;
  if (name != raw_name) return fail(ZipFailure{Fault::local_name_differs});
  // Readers that take the name from the local header would decode it otherwise.
  if (((flags ^ entry.flags) & kUtf8Name) != 0) return fail(ZipFailure{Fault::utf8_flag_differs});
  if ((flags & compared) != (entry.flags & compared) || little_endian_16(buffer.data() + 8) != entry.method) {
    return fail(ZipFailure{Fault::local_flags_differ});
  }
  if (auto named = check_unicode_path(raw_name, (entry.flags & kUtf8Name) != 0, extra, entry_name.text);
      !named)
    return fail(std::move(named).error());
  const bool descriptor = (entry.flags & kDescriptor) != 0;
  if (auto same = compare_values(buffer.data(), extra, entry); !same) return fail(std::move(same).error());
  if (entry.compressed > limit - data) return fail(ZipFailure{Fault::runs_into_directory});
  std::uint64_t end = data + entry.compressed;
  bool descriptor_differs = false;
  if (descriptor) {
    const bool zip64 = entry.sizes_in_zip64 || find_extra_field(extra, kZip64Field).has_value();
    const auto trailer = read_descriptor(archive, end, limit, zip64, entry);
    if (!trailer) return fail(std::move(trailer).error());
    if (trailer->size > limit - end) return fail(ZipFailure{Fault::runs_into_directory});
    end += trailer->size;
    descriptor_differs = trailer->differs;
  }
  entry.data = data;
  return EntrySpan{.start = at, .end = end, .descriptor_differs = descriptor_differs};
}

}  // namespace ew::zip
