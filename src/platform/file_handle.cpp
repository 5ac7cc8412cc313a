#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ew::platform {

std::error_code last_system_error() { return {errno, std::system_category()}; }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() { close(); }

int FileHandle::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::error_code FileHandle::close() {
  if (fd_ < 0) return {};
  // Linux frees the descriptor even when close fails, so it is never retried.
  const int result = ::close(release());
  return result != 0 ? last_system_error() : std::error_code();
}

Result<FileHandle, std::error_code> create_file(const std::filesystem::path& path, unsigned mode) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!file.valid()) return fail(last_system_error());
  if (::fchmod(file.get(), static_cast<mode_t>(mode)) != 0) return fail(last_system_error());
  return file;
}

std::error_code write_all(const FileHandle& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return last_system_error();
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code sync_file(const FileHandle& file) {
  return ::fsync(file.get()) != 0 ? last_system_error() : std::error_code();
}

}  // namespace ew::platform
