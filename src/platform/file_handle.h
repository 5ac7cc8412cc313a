#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace ew::platform {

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

// Opens `path` for writing, creating it with `mode` or truncating it; an existing file is given
// `mode` too, so a leftover never keeps wider permissions.
Result<FileHandle, std::error_code> create_file(const std::filesystem::path& path, unsigned mode);

// Writes every byte, resuming after short writes and interruptions.
std::error_code write_all(const FileHandle& file, std::string_view bytes);

// Flushes the file's data to the disk.
std::error_code sync_file(const FileHandle& file);

}  // namespace ew::platform
