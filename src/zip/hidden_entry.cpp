/*
 * Searches the bytes outside every entry's span for a local header signature. check_gaps walks the
 * spans in order, and each gap runs from the previous span's end (0 before the first) to the next
 * span's start. The last gap runs up to the directory. One read-ahead is restarted on each gap by
 * find_signature, which reports the first match.
 */
#include "zip/hidden_entry.h"

#include <optional>

#include "zip/read_ahead.h"
#include "zip/zip_format.h"

namespace ew::zip {
namespace {

// Where the first local header signature from `from` up to `to` begins, if one does.
Result<std::optional<std::uint64_t>, ZipFailure> find_signature(ReadAhead& bytes, std::uint64_t from,
                                                                std::uint64_t to) {
  bytes.start(from, to);
  std::uint32_t last = 0;  // the last four bytes read, the latest in the high byte
  std::uint64_t at = from;
  for (;;) {
    auto held = bytes.some();
    if (!held) return fail(std::move(held).error());
    if (held->empty()) return std::optional<std::uint64_t>();
    for (const char c : *held) {
      // Shifting each byte in at the top makes `last` the latest four bytes read as a
      // little-endian number, so it compares directly with kLocalSignature.
      last = (last >> 8) | (std::uint32_t{static_cast<unsigned char>(c)} << 24);
      ++at;
      // Requiring four bytes from this gap keeps a match from leaning on the zeros `last` starts
      // with. The signature begins four bytes before `at`.
      if (last == kLocalSignature && at - from >= 4) return std::optional<std::uint64_t>(at - 4);
    }
  }
}

}  // namespace

Result<void, ZipFailure> check_gaps(const platform::FileHandle& archive, std::span<const EntrySpan> spans,
                                    std::uint64_t directory) {
  ReadAhead bytes(archive);
  std::uint64_t gap = 0;
  const auto check_gap = [&](std::uint64_t end) -> Result<void, ZipFailure> {
    const auto found = find_signature(bytes, gap, end);
    if (!found) return fail(found.error());
    // The failure carries the archive offset where the stray signature begins.
    if (*found) return fail(ZipFailure{.fault = Fault::hidden_local_header, .number = **found});
    return {};
  };
  for (const auto& span : spans) {
    if (auto checked = check_gap(span.start); !checked) return checked;
    gap = span.end;
  }
  return check_gap(directory);
}

}  // namespace ew::zip
