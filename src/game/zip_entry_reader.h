#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/result.h"

namespace ew {

// Where an entry's data lies in its archive and what it must give.
struct ZipEntryPlace {
  std::uint64_t local_header = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool deflated = false;  // else stored
};

// Reads entries' data from an archive that other readers read at the same time: each reader has
// its own buffers and reads the shared file at its own places. Inflates deflated data and checks
// each entry's size and CRC-32 before it reports the end. Failure texts are libzip's words.
class ZipEntryReader {
 public:
  ZipEntryReader(const platform::FileHandle& archive, std::uint64_t archive_size);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Starts on an entry: reads its local header to find where its data begins.
  Result<void, std::string> open(const ZipEntryPlace& entry);

  // Fills `out` with the entry's next bytes and gives how many; 0 once all were read and checked.
  Result<std::size_t, std::string> read(std::span<char> out);

 private:
  Result<void, std::string> fill();
  Result<std::size_t, std::string> inflated(std::span<char> out);
  Result<std::size_t, std::string> copied(std::span<char> out);

  const platform::FileHandle& archive_;
  const std::uint64_t archive_size_;
  ZipEntryPlace entry_;
  z_stream stream_{};
  bool stream_ready_ = false;
  std::vector<char> input_;
  std::size_t input_at_ = 0;   // the next compressed byte in input_
  std::size_t input_end_ = 0;  // past the last one held
  std::uint64_t next_ = 0;     // archive position of the entry's next compressed byte not held
  std::uint64_t left_ = 0;     // compressed bytes not yet read from the archive
  std::size_t ahead_ = 0;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool ended_ = false;
};

}  // namespace ew
