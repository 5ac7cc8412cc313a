#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/fault_point.h"
#include "platform/folders.h"

namespace ew::platform {
namespace {

using faults::guarded;
using faults::Op;

using Clock = std::chrono::steady_clock;

// How often a shared taker looks again while an exclusive holder elsewhere keeps it out.
constexpr auto kRetry = std::chrono::milliseconds(20);
// Each attempt found the file replaced or released under it; far more than takers at once.
constexpr int kAttempts = 100;

// The holders of each lock file in this process. The system lock cannot say whose opening holds
// a file, and an exclusive taker waits for this process's shared holders but not for others.
class LocalHolders {
 public:
  // False when an exclusive holder of this process is there already.
  bool enter_exclusive(const std::string& key) {
    std::unique_lock lock(mutex_);
    auto& held = held_[key];
    if (held.exclusive) return false;
    held.exclusive = true;  // at once, so that shared takers arriving meanwhile wait behind it
    changed_.wait(lock, [&] { return held.shared == 0; });
    return true;
  }

  bool enter_shared(const std::string& key, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Looked up anew on each wake-up: the exclusive holder's leaving may erase the entry.
    const bool free = changed_.wait_until(lock, deadline, [&] {
      const auto found = held_.find(key);
      return found == held_.end() || !found->second.exclusive;
    });
    if (free) ++held_[key].shared;
    return free;
  }

  void leave(const std::string& key, LockKind kind) {
    {
      const std::lock_guard lock(mutex_);
      auto& held = held_[key];
      if (kind == LockKind::exclusive) held.exclusive = false;
      if (kind == LockKind::shared) --held.shared;
      if (!held.exclusive && held.shared == 0) held_.erase(key);
    }
    changed_.notify_all();
  }

 private:
  struct Held {
    int shared = 0;
    bool exclusive = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Held> held_;
};

LocalHolders& local_holders() {
  static LocalHolders holders;
  return holders;
}

std::string key_of(const std::filesystem::path& path) { return path.lexically_normal().native(); }

// The lock's own file: a regular file with this one name. Anything else at the name is removed,
// and nothing is given, so that the caller tries again.
Result<std::optional<FileHandle>, std::error_code> open_lock_file(const std::filesystem::path& path) {
  // Read-only and without truncation: opening changes nothing, whatever lies there.
  FileHandle file(guarded(Op::open, [&] {
    return ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  }));
  bool folder = false;
  if (file.valid()) {
    struct stat info {};
    if (guarded(Op::stat, [&] { return ::fstat(file.get(), &info); }) != 0) return fail(last_system_error());
    if (S_ISREG(info.st_mode) && info.st_nlink == 1) return std::optional(std::move(file));
  } else if (errno == EISDIR) {
    folder = true;
  } else if (errno != ELOOP && errno != ENXIO) {
    return fail(last_system_error());
  }
  // A link, pipe, socket, empty folder or a file that has another name too: not ours to lock. A
  // folder holding anything is someone's data, and stays.
  const auto error = folder ? remove_empty_folder(path) : remove_file(path);
  if (folder && (error == std::errc::directory_not_empty || error == std::errc::file_exists)) {
    return fail(std::make_error_code(std::errc::is_a_directory));
  }
  if (error && error != std::errc::no_such_file_or_directory) return fail(error);
  return std::optional<FileHandle>();
}

// Whether the locked file is still the one under `path`: a holder removes the name before it lets
// go, and a lock on a file no longer under its name keeps nobody out.
Result<bool, std::error_code> still_named(const FileHandle& file, const std::filesystem::path& path) {
  struct stat held {};
  if (guarded(Op::stat, [&] { return ::fstat(file.get(), &held); }) != 0) return fail(last_system_error());
  struct stat named {};
  if (guarded(Op::stat, [&] { return ::lstat(path.c_str(), &named); }) != 0) {
    if (errno == ENOENT) return false;
    return fail(last_system_error());
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Whether only shared holders keep the file: then a shared lock is granted, and held until the
// next try for an exclusive one trades it.
bool only_shared_holders(const FileHandle& file) {
  return guarded(Op::lock, [&] { return ::flock(file.get(), LOCK_SH | LOCK_NB); }) == 0;
}

// Takes the system lock without blocking, trying again until `deadline` while it is held; an
// exclusive taker tries again only while shared holders alone keep it out.
std::error_code take(const FileHandle& file, LockKind kind, Clock::time_point deadline) {
  const int operation = (kind == LockKind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (guarded(Op::lock, [&] { return ::flock(file.get(), operation); }) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return last_system_error();
    if (kind == LockKind::exclusive && (Clock::now() >= deadline || !only_shared_holders(file))) {
      return std::make_error_code(std::errc::resource_unavailable_try_again);
    }
    if (Clock::now() >= deadline) return std::make_error_code(std::errc::timed_out);
    std::this_thread::sleep_for(kRetry);
  }
  return {};
}

Result<FileHandle, std::error_code> lock_named_file(const std::filesystem::path& path, LockKind kind,
                                                    Clock::time_point deadline) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto opened = open_lock_file(path);
    if (!opened) return fail(opened.error());
    std::optional<FileHandle> file = std::move(*opened);
    if (!file) continue;
    if (const auto error = take(*file, kind, deadline)) return fail(error);
    const auto named = still_named(*file, path);
    if (!named) return fail(named.error());
    if (*named) return std::move(*file);
  }
  // The name keeps changing under this taker: others are at work on it.
  return fail(std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept = default;

FileLock::~FileLock() {
  if (!file_.valid()) return;
  // Removed while still held alone, so that no one can lock the old file after this one lets go.
  // A shared holder that cannot have it alone leaves it to the others. One that stays is only
  // locked again by the next taker.
  if (kind_ == LockKind::exclusive ||
      guarded(Op::lock, [&] { return ::flock(file_.get(), LOCK_EX | LOCK_NB); }) == 0) {
    static_cast<void>(remove_file(path_));
  }
  static_cast<void>(file_.close());
  local_holders().leave(key_of(path_), kind_);
}

Result<FileLock, std::error_code> lock_file(const std::filesystem::path& path,
                                            std::chrono::milliseconds patience_with_shared) {
  const auto key = key_of(path);
  if (!local_holders().enter_exclusive(key))
    return fail(std::make_error_code(std::errc::resource_unavailable_try_again));
  auto file = lock_named_file(path, LockKind::exclusive, Clock::now() + patience_with_shared);
  if (!file) {
    local_holders().leave(key, LockKind::exclusive);
    return fail(file.error());
  }
  return FileLock(path, std::move(*file), LockKind::exclusive);
}

Result<FileLock, std::error_code> lock_file_shared(const std::filesystem::path& path,
                                                   std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  const auto key = key_of(path);
  if (!local_holders().enter_shared(key, deadline)) return fail(std::make_error_code(std::errc::timed_out));
  auto file = lock_named_file(path, LockKind::shared, deadline);
  if (!file) {
    local_holders().leave(key, LockKind::shared);
    return fail(file.error());
  }
  return FileLock(path, std::move(*file), LockKind::shared);
}

}  // namespace ew::platform
