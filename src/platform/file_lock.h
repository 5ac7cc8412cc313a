#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_handle.h"
#include "platform/result.h"

namespace ew::platform {

// An exclusive lock keeps every other taker out; shared locks keep out only an exclusive one.
enum class LockKind { exclusive, shared };

// An advisory lock on a lock file, held until this is destroyed or the process ends however it
// ends. The file is removed on release by the last holder.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend Result<FileLock, std::error_code> lock_file(const std::filesystem::path& path,
                                                     std::chrono::milliseconds patience_with_shared);
  friend Result<FileLock, std::error_code> lock_file_shared(const std::filesystem::path& path,
                                                            std::chrono::milliseconds patience);
  FileLock(std::filesystem::path path, FileHandle file, LockKind kind)
      : path_(std::move(path)), file_(std::move(file)), kind_(kind) {}

  std::filesystem::path path_;
  FileHandle file_;
  LockKind kind_;
};

// Locks the file at `path` alone. Fails at once with std::errc::resource_unavailable_try_again
// while another process holds it alone, or another exclusive lock of this process does; waits for
// the shared locks of this process to be released, and up to `patience_with_shared` for those of
// other processes, then fails the same way.
//
// The lock file is opened without truncating it or changing its mode, never through a link, and
// used only when it is a regular file with no other name. Anything else at the name (a link, a
// pipe, a file linked elsewhere too, an empty folder) is removed and the file made anew; a failure
// to do so is the failure, and a folder holding anything fails it with is_a_directory.
Result<FileLock, std::error_code> lock_file(
    const std::filesystem::path& path,
    std::chrono::milliseconds patience_with_shared = std::chrono::milliseconds(0));

// Locks the file at `path` shared with other shared takers, waiting up to `patience` for an
// exclusive holder; then fails with std::errc::timed_out. The file is taken as above.
Result<FileLock, std::error_code> lock_file_shared(const std::filesystem::path& path,
                                                   std::chrono::milliseconds patience);

}  // namespace ew::platform
