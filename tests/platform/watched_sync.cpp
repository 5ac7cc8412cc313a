/*
 * Defines fsync and fdatasync with C linkage, so a test program linked with this file calls them
 * in place of the C library's. Each call is recorded under a mutex with the path its descriptor
 * names. The call is then either failed with the chosen errno or passed to the kernel through
 * syscall. syncs_seen, forget_syncs and refuse_sync_of read and change the same shared Watch.
 */
#include "platform/watched_sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace ew::test {
namespace {

struct Watch {
  std::mutex mutex;
  std::vector<SyncCall> calls;
  std::filesystem::path refused;
  int error = EIO;
};

Watch& watch() {
  // A function-local static is built on first use, so a flush made before other globals exist
  // still finds it ready.
  static Watch watched;
  return watched;
}

std::filesystem::path path_of(int fd) {
  std::error_code error;
  // The /proc link names the file the descriptor is open on. On failure the error code is set and
  // an empty path comes back.
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
}

int noted(int fd, bool data_only, long call) {
  const auto path = path_of(fd);
  {
    const std::lock_guard lock(watch().mutex);
    watch().calls.push_back({path, data_only});
    // The empty check keeps an empty refused path from refusing anything, even a descriptor whose
    // path could not be read.
    if (!watch().refused.empty() && path == watch().refused) {
      errno = watch().error;
      return -1;
    }
  }
  // The real call is made after the lock is released, so a slow flush does not hold up other
  // threads that are recording.
  return static_cast<int>(::syscall(call, fd));
}

}  // namespace

std::vector<SyncCall> syncs_seen() {
  const std::lock_guard lock(watch().mutex);
  return watch().calls;
}

void forget_syncs() {
  const std::lock_guard lock(watch().mutex);
  watch().calls.clear();
}

void refuse_sync_of(const std::filesystem::path& path, int error) {
  const std::lock_guard lock(watch().mutex);
  watch().refused = path;
  watch().error = error;
}

}  // namespace ew::test

// The C library's declarations name their parameters with reserved names.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" int fsync(int fd) { return ew::test::noted(fd, false, SYS_fsync); }
extern "C" int fdatasync(int fd) { return ew::test::noted(fd, true, SYS_fdatasync); }
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
