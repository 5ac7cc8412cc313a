#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "platform/result.h"

namespace ew::platform {

// Failures of the file layer's own, beside the system's errors.
enum class FileError {
  not_a_file = 1,  // a pipe, socket or device where a regular file belongs
  too_large,       // larger than the caller's bound
};

std::error_code make_error_code(FileError error);

// The error of the last failed system call.
std::error_code last_system_error();

// Owns one open file descriptor and closes it once.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes now, so that a failed close can be reported (a write may fail only here).
  std::error_code close();

 private:
  int fd_ = -1;
};

// What create_file does with `mode`: `exact` gives the file exactly `mode`, a leftover included, so
// private files never keep wider permissions; `masked` lets the umask narrow a new file and leaves
// an existing one as it is, as files a program writes for the player are made.
enum class ModeRule { exact, masked };

// Opens `path` for writing, creating it with `mode` or truncating it. Only a regular file is
// opened: a pipe under the name is refused instead of waited on, and a link is never followed.
Result<FileHandle, std::error_code> create_file(const std::filesystem::path& path, unsigned mode,
                                                ModeRule rule = ModeRule::exact);

// Creates a new file at `path` for writing with exactly `mode`. Anything already under the name, a
// link included, fails it with file_exists.
Result<FileHandle, std::error_code> create_new_file(const std::filesystem::path& path, unsigned mode);

// Opens `path` for appending, creating it; regular files only and never through a link, as above.
// The file gets exactly `mode`, an existing one included.
Result<FileHandle, std::error_code> open_for_append(const std::filesystem::path& path, unsigned mode);

// Opens a regular file for reading. The open itself cannot block, and anything else under the
// name (a folder, pipe or device) is refused before a byte is read.
Result<FileHandle, std::error_code> open_for_reading(const std::filesystem::path& path);

// The size of the open file.
Result<std::uint64_t, std::error_code> file_size(const FileHandle& file);

// Writes every byte, resuming after short writes and interruptions.
std::error_code write_all(const FileHandle& file, std::string_view bytes);

// Allocates the file's blocks up to `size` bytes without changing its length, so that writing
// into them costs less. Only a hint: where the file system cannot, the file grows as it is written.
void reserve_blocks(const FileHandle& file, std::uint64_t size);

// Empties the open file.
std::error_code truncate_file(const FileHandle& file);

// Flushes the file's data to the disk.
std::error_code sync_file(const FileHandle& file);

// Starts writing `length` bytes from `offset` (0: to the end) of the file to the disk and returns
// without waiting, so that a later sync_data finds them on their way. Only a start: a failure shows
// again at that wait, which is where it is reported.
void start_write_back(const FileHandle& file, std::uint64_t offset, std::uint64_t length);

// Waits until the file's data, and what is needed to read it back, is on the disk.
std::error_code sync_data(const FileHandle& file);

// Takes a text piece by piece.
using TextSink = std::function<void(std::string_view)>;

// Writes what `write` hands to its sink, in order, as the whole content of a file readable by the
// user alone (see create_new_file), gathering the pieces into large writes, and flushes it to the disk before
// closing, so a rename that follows never publishes a partial file.
std::error_code write_private_file(const std::filesystem::path& path,
                                   const std::function<void(const TextSink&)>& write);

// The same for a text already whole.
std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace ew::platform

template <>
struct std::is_error_code_enum<ew::platform::FileError> : std::true_type {};
