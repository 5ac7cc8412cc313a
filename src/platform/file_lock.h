#pragma once

#include <filesystem>
#include <system_error>

#include "platform/file_handle.h"
#include "platform/result.h"

namespace ew::platform {

enum class LockWait { no, until_free };

// An exclusive advisory lock on a lock file, held until this is destroyed or the process ends
// however it ends. The file is removed on release.
class FileLock {
 public:
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend Result<FileLock, std::error_code> lock_file(const std::filesystem::path& path, LockWait wait);
  FileLock(std::filesystem::path path, FileHandle file) : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;
  FileHandle file_;
};

// Locks the file at `path`, created as a private file if need be and never through a link. A lock
// held elsewhere (by another process, or through another opening of the file in this one) is
// waited for, or with LockWait::no fails at once with std::errc::resource_unavailable_try_again.
Result<FileLock, std::error_code> lock_file(const std::filesystem::path& path, LockWait wait);

}  // namespace ew::platform
