/*
 * Implements EntryReader. open resets the per-entry state and points the read-ahead at the entry's
 * compressed bytes. It keeps one raw-deflate zlib stream, resetting it for each later entry. read
 * wraps next and remembers its first failure. next takes bytes from inflated or copied, counts
 * them and CRCs them. On their first 0 it checks the total size and the CRC-32 against the
 * directory's values.
 */
#include "zip/entry_reader.h"

#include <algorithm>
#include <cstring>

namespace ew::zip {

EntryReader::~EntryReader() {
  if (stream_ready_) inflateEnd(&stream_);
}

Result<void, ZipFailure> EntryReader::open(const Entry& entry) {
  entry_ = &entry;
  produced_ = 0;
  // A zero-length crc32_z call gives zlib's starting CRC value, which each read then extends.
  crc_ = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  ended_ = false;
  failed_.reset();
  input_.start(entry.data, entry.data + entry.compressed);
  if (entry.method != kDeflated) return {};
  // Negative window bits select raw deflate with no zlib header, as zip stores it. A stream kept
  // from an earlier entry is reset instead of allocated again.
  const int status = stream_ready_ ? inflateReset(&stream_) : inflateInit2(&stream_, -MAX_WBITS);
  if (status != Z_OK) return fail(ZipFailure{Fault::memory});
  stream_ready_ = true;
  return {};
}

Result<std::size_t, ZipFailure> EntryReader::read(std::span<char> out) {
  if (failed_) return fail(*failed_);
  auto got = next(out);
  // Keeping the failure makes later calls repeat it instead of falling through to a 0 that looks
  // like a finished entry.
  if (!got) failed_ = got.error();
  return got;
}

Result<std::size_t, ZipFailure> EntryReader::next(std::span<char> out) {
  if (ended_) return std::size_t{0};
  auto got = entry_->method == kDeflated ? inflated(out) : copied(out);
  if (!got) return got;
  // A 0 here means the data is used up. ended_ makes any further call give 0 without checking
  // again.
  if (*got == 0) {
    ended_ = true;
    if (produced_ != entry_->size) return fail(ZipFailure{Fault::data_short});
    if (crc_ != entry_->crc) return fail(ZipFailure{Fault::crc});
    return std::size_t{0};
  }
  produced_ += *got;
  // More than the directory promised is never written, however much the data would give.
  if (produced_ > entry_->size) return fail(ZipFailure{Fault::data_long});
  // Only bytes that passed the size check reach the running CRC.
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(out.data()), *got));
  return got;
}

Result<std::size_t, ZipFailure> EntryReader::copied(std::span<char> out) {
  auto held = input_.some();
  if (!held) return fail(std::move(held).error());
  if (held->empty()) return std::size_t{0};
  const std::size_t count = std::min(out.size(), held->size());
  std::memcpy(out.data(), held->data(), count);
  // Bytes that did not fit in `out` go back to the read-ahead for the next call.
  input_.put_back(held->size() - count);
  return count;
}

Result<std::size_t, ZipFailure> EntryReader::inflated(std::span<char> out) {
  for (;;) {
    auto held = input_.some();
    if (!held) return fail(std::move(held).error());
    stream_.next_in = reinterpret_cast<Bytef*>(held->data());
    stream_.avail_in = static_cast<uInt>(held->size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream_, Z_NO_FLUSH);
    const std::size_t count = out.size() - stream_.avail_out;
    // Compressed bytes after the end of the stream are left unread, as every unzip does.
    if (status == Z_STREAM_END) {
      if (count == 0) return std::size_t{0};
      // Emptying the input drops whatever follows the stream. The next call then hands zlib no
      // bytes, and the ended stream answers with 0 output.
      input_.start(0, 0);
      return count;
    }
    input_.put_back(stream_.avail_in);
    // A buffer error with no input left means the compressed bytes ran out before the deflate
    // stream ended.
    if (status == Z_BUF_ERROR && held->empty()) return fail(ZipFailure{Fault::truncated});
    if (status != Z_OK) return fail(ZipFailure{Fault::compressed_data});
    // Z_OK with no output means zlib took input without producing any yet, so the loop fetches
    // more input.
    if (count > 0) return count;
  }
}

}  // namespace ew::zip
