#include "zip/zip_directory.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "zip/end_record.h"
#include "zip/entry_name.h"
#include "zip/extra_field.h"
#include "zip/hidden_entry.h"
#include "zip/little_endian.h"
#include "zip/local_header.h"
#include "zip/read_ahead.h"
#include "zip/zip_format.h"

namespace ew::zip {
namespace {

constexpr std::size_t kRecordSize = 46;
// Zip64 and deflate need no later version than 4.5.
constexpr unsigned kMostVersionNeeded = 45;
constexpr unsigned kMadeOnUnix = 3;
constexpr std::uint64_t kMostDeflateRatio = 1032;
constexpr std::uint64_t kCountWrap = 0x10000;
constexpr std::size_t kMostEntries = std::numeric_limits<std::uint32_t>::max();

bool ends_in_separator(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// What an entry must be for its data to be taken.
Result<void, ZipFailure> check_readable(const Entry& entry) {
  if ((entry.flags & (kEncrypted | kStrongEncryption)) != 0) return fail(ZipFailure{Fault::encryption});
  if ((entry.flags & kPatchedData) != 0) return fail(ZipFailure{Fault::patched_data});
  if (entry.method == kStored) {
    if (entry.size != entry.compressed) return fail(ZipFailure{Fault::impossible_size});
  } else if (entry.method == kDeflated) {
    // Deflate gives at most 1,032 bytes for each compressed byte.
    const std::uint64_t fewest =
        (entry.size / kMostDeflateRatio) + (entry.size % kMostDeflateRatio != 0 ? 1 : 0);
    if (entry.compressed < fewest) return fail(ZipFailure{Fault::impossible_size});
  } else {
    return fail(ZipFailure{.fault = Fault::method, .number = entry.method});
  }
  return {};
}

// One central record into its entry, its name appended to `names`; `local_header` gets where the
// entry's local header lies and `raw_name` its name's bytes, valid until the directory is read on.
Result<Entry, ZipFailure> read_record(ReadAhead& directory, std::string& names, std::uint64_t& local_header,
                                      std::string_view& raw_name) {
  auto fixed = directory.take(kRecordSize);
  if (!fixed) return fail(std::move(fixed).error());
  const char* record = fixed->data();
  if (little_endian_32(record) != kRecordSignature) return fail(ZipFailure{Fault::record_invalid});
  Entry entry;
  const unsigned version_needed = little_endian_16(record + 6) & 0xFFU;
  entry.flags = little_endian_16(record + 8);
  entry.method = little_endian_16(record + 10);
  entry.crc = little_endian_32(record + 16);
  Zip64Values values{.size = little_endian_32(record + 24),
                     .compressed = little_endian_32(record + 20),
                     .offset = little_endian_32(record + 42),
                     .disk = little_endian_16(record + 34)};
  const auto made_on = static_cast<std::uint8_t>(little_endian_16(record + 4) >> 8);
  if (made_on == kMadeOnUnix) {
    entry.made_on_unix = true;
    entry.unix_mode = little_endian_16(record + 40);  // the external attributes' high half
  }
  const std::size_t name_size = little_endian_16(record + 28);
  const std::size_t extra_size = little_endian_16(record + 30);
  const std::size_t comment_size = little_endian_16(record + 32);
  auto variable = directory.take(name_size + extra_size + comment_size);
  if (!variable) return fail(std::move(variable).error());
  raw_name = std::string_view(variable->data(), name_size);
  const std::string_view extra(variable->data() + name_size, extra_size);
  if (!extra_fields_fit(extra)) return fail(ZipFailure{Fault::extra_field_past_end});
  entry.sizes_in_zip64 = values.size == kIn64Of32 || values.compressed == kIn64Of32;
  if (!apply_zip64_field(extra, values, true)) return fail(ZipFailure{Fault::zip64_field_invalid});
  if (values.disk != 0) return fail(ZipFailure{Fault::multi_disk});
  entry.name_at = names.size();
  if (auto named = decode_name(raw_name, (entry.flags & kUtf8Name) != 0, made_on, extra, names); !named)
    return fail(std::move(named).error());
  entry.name_size = static_cast<std::uint32_t>(names.size() - entry.name_at);  // 3 bytes a byte at most
  entry.folder = ends_in_separator(std::string_view(names).substr(entry.name_at));
  entry.size = values.size;
  entry.compressed = values.compressed;
  local_header = values.offset;
  const auto named = [&](ZipFailure failure) {
    return at_entry(std::move(failure), std::string(std::string_view(names).substr(entry.name_at)));
  };
  if (auto readable = check_readable(entry); !readable) return fail(named(std::move(readable).error()));
  // Readers skip or refuse an entry needing a later version, or read it anyway.
  if (version_needed > kMostVersionNeeded) {
    return fail(named(ZipFailure{.fault = Fault::version_needed, .number = version_needed}));
  }
  // A folder's data is never read here, while other readers read it, or take it for a file's.
  if (entry.folder && entry.size != 0) return fail(named(ZipFailure{Fault::folder_holds_data}));
  if (entry.folder && entry.crc != 0) return fail(named(ZipFailure{Fault::crc}));
  return entry;
}

// No two entries share a byte: else one archive's bytes give several entries, or more. Gives the
// later of the first two that do, in data order.
const EntrySpan* overlapping(std::vector<EntrySpan>& spans) {
  std::ranges::sort(spans, {}, &EntrySpan::start);
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i - 1].end > spans[i].start) return &spans[i];
  }
  return nullptr;
}

}  // namespace

Result<Directory, ZipFailure> read_directory(const platform::FileHandle& archive,
                                             std::uint64_t archive_size) {
  const auto place = find_directory(archive, archive_size);
  if (!place) return fail(place.error());
  Directory directory;
  auto& entries = directory.entries;
  std::vector<EntrySpan> spans;
  // Room for what the directory's bytes can hold, whatever the count says. Pages reserved and
  // never written take no memory.
  const auto expected = static_cast<std::size_t>(std::min(place->entries, place->size / kRecordSize));
  entries.reserve(expected);
  spans.reserve(expected);
  directory.names.reserve(static_cast<std::size_t>(place->size - (expected * kRecordSize)));
  ReadAhead records(archive);
  records.start(place->start, place->start + place->size);
  std::vector<char> header;
  while (records.left() > 0) {
    // Entries are counted in 32 bits; so many would need a directory of some 200 GB.
    if (entries.size() == kMostEntries) return fail(ZipFailure{Fault::too_many_entries});
    std::uint64_t local_header = 0;
    std::string_view raw_name;
    auto entry = read_record(records, directory.names, local_header, raw_name);
    if (!entry) {
      auto failure = std::move(entry).error();
      if (failure.entry.empty()) failure.entry = entry_by_number(entries.size());
      return fail(std::move(failure));
    }
    auto span = read_local_header(archive, local_header, {raw_name, directory.name(*entry)}, place->start,
                                  *entry, header);
    if (!span) return fail(at_entry(std::move(span).error(), std::string(directory.name(*entry))));
    span->entry = static_cast<std::uint32_t>(entries.size());
    if (entries.size() == entries.capacity() && place->count_wraps) {
      // A count past 16 bits is the recorded one and some times 65,536 more: room for the next.
      entries.reserve(entries.size() + kCountWrap);
      spans.reserve(entries.capacity());
    }
    spans.push_back(*span);
    entries.push_back(*entry);
  }
  const std::uint64_t count = entries.size();
  if (place->count_wraps ? count % kCountWrap != place->entries : count != place->entries) {
    return fail(ZipFailure{.fault = Fault::count_differs, .number = count});
  }
  const auto named = [&](Fault fault, const EntrySpan& span) {
    return ZipFailure{.fault = fault, .entry = std::string(directory.name(entries[span.entry]))};
  };
  if (const auto* later = overlapping(spans)) return fail(named(Fault::overlap, *later));
  if (const auto differs = std::ranges::find_if(spans, &EntrySpan::descriptor_differs);
      differs != spans.end()) {
    return fail(named(Fault::descriptor_differs, *differs));
  }
  if (auto gaps = check_gaps(archive, spans, place->start); !gaps) return fail(std::move(gaps).error());
  return directory;
}

}  // namespace ew::zip
