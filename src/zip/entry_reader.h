#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/file_handle.h"
#include "platform/result.h"
#include "zip/read_ahead.h"
#include "zip/zip_entry.h"
#include "zip/zip_failure.h"

namespace ew::zip {

// Reads entries' data from an archive that other readers read at the same time: each reader has
// its own buffer and reads the shared file at its own places. Inflates deflated data and checks
// each entry's size and CRC-32 before it reports the end.
class EntryReader {
 public:
  explicit EntryReader(const platform::FileHandle& archive) : input_(archive) {}
  ~EntryReader();
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // Starts on an entry of the directory the archive's read_directory gave.
  Result<void, ZipFailure> open(const Entry& entry);

  // Fills `out` with the entry's next bytes and gives how many; 0 once all were read and checked.
  // After a failure every call gives that failure again, never the 0 of an entry read whole.
  Result<std::size_t, ZipFailure> read(std::span<char> out);

 private:
  Result<std::size_t, ZipFailure> next(std::span<char> out);
  Result<std::size_t, ZipFailure> inflated(std::span<char> out);
  Result<std::size_t, ZipFailure> copied(std::span<char> out);

  ReadAhead input_;
  const Entry* entry_ = nullptr;
  z_stream stream_{};
  bool stream_ready_ = false;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool ended_ = false;
  std::optional<ZipFailure> failed_;
};

}  // namespace ew::zip
