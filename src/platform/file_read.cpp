/*
 * Reads open files through FileHandle descriptors. read_some makes one read and retries only
 * interruptions; read_at loops over pread until the buffer is full or the file ends, leaving the
 * descriptor's position alone. read_file opens through open_for_reading, checks the reported size
 * against `limit`, then reads 64 KiB chunks with read_some and checks the limit again as bytes
 * arrive. Allocation failures come back as not_enough_memory instead of escaping as exceptions.
 */
#include "platform/file_read.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "platform/fault_point.h"

namespace ew::platform {
namespace {

using faults::guarded;
using faults::Op;

// Each read_file call holds one chunk of this size on its stack and asks read_some for at most
// that much per call.
constexpr std::size_t kChunk = 65536;
// Only a first guess from the size, so a sparse giant is not reserved for up front.
constexpr std::uint64_t kLargestReserve = 64U << 20;

}  // namespace

// A short read is returned as it is; only EINTR makes it try again.
Result<std::size_t, std::error_code> read_some(const FileHandle& file, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = guarded(Op::read, [&] { return ::read(file.get(), buffer.data(), buffer.size()); });
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(last_system_error());
  }
}

Result<std::size_t, std::error_code> read_at(const FileHandle& file, std::span<char> buffer,
                                             std::uint64_t offset) {
  // `done` moves both the buffer pointer and the pread offset on after a short read, so bytes are
  // never read twice or skipped; a 0 from pread ends the loop early, which is how a result below
  // buffer.size() marks the end of the file.
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = guarded(Op::read, [&] {
      return ::pread(file.get(), buffer.data() + done, buffer.size() - done,
                     static_cast<off_t>(offset + done));
    });
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_system_error());
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Result<std::string, std::error_code> read_file(const std::filesystem::path& path, std::uint64_t limit) {
  auto file = open_for_reading(path);
  if (!file) return fail(std::move(file).error());
  const auto known = file_size(*file);
  if (!known) return fail(known.error());
  const std::uint64_t size = *known;
  // Checked before any reading, so an oversized file fails without a byte read.
  if (size > limit) return fail(make_error_code(FileError::too_large));

  // The size is a hint only: the file may change while it is read, and some files report 0.
  try {
    std::string bytes;
    // A 200 MiB file reserves 64 MiB and grows past it by appending; a file reporting 0 reserves
    // nothing.
    bytes.reserve(static_cast<std::size_t>(std::min(size, kLargestReserve)));
    std::array<char, kChunk> chunk{};
    for (;;) {
      auto got = read_some(*file, chunk);
      if (!got) return fail(std::move(got).error());
      if (*got == 0) return bytes;
      // Checked on every chunk because the file can grow after file_size: with limit 100, 90 bytes
      // held and 20 more read, 110 > 100 fails.
      if (bytes.size() + *got > limit) return fail(make_error_code(FileError::too_large));
      bytes.append(chunk.data(), *got);
    }
  } catch (const std::bad_alloc&) {
    return fail(std::make_error_code(std::errc::not_enough_memory));
  } catch (const std::length_error&) {
    return fail(std::make_error_code(std::errc::not_enough_memory));
  }
}

}  // namespace ew::platform
