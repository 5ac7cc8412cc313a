#include "platform/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/folders.h"

namespace ew::platform {
namespace {

// Whether the locked file is still the one under `path`: a holder removes the name before it lets
// go, and a lock on a file no longer under its name keeps nobody out.
Result<bool, std::error_code> still_named(const FileHandle& file, const std::filesystem::path& path) {
  struct stat held {};
  if (::fstat(file.get(), &held) != 0) return fail(last_system_error());
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    return fail(last_system_error());
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FileLock::~FileLock() {
  // Removed while still held, so that no one can lock the old file after this one lets go. One that
  // stays is only locked again by the next taker.
  if (file_.valid()) static_cast<void>(remove_file(path_));
}

Result<FileLock, std::error_code> lock_file(const std::filesystem::path& path, LockWait wait) {
  const int operation = LOCK_EX | (wait == LockWait::no ? LOCK_NB : 0);
  for (;;) {
    auto file = create_file(path, 0600);
    if (!file) return fail(file.error());
    while (::flock(file->get(), operation) != 0) {
      if (errno != EINTR) return fail(last_system_error());
    }
    const auto named = still_named(*file, path);
    if (!named) return fail(named.error());
    if (*named) return FileLock(path, std::move(*file));
  }
}

}  // namespace ew::platform
