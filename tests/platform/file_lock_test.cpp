#include "platform/file_lock.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "support/stuck_call.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kHeld = std::errc::resource_unavailable_try_again;
constexpr auto kBound = 10s;

using Taken = Result<FileLock, std::error_code>;
using Held = std::optional<Taken>;

std::error_code error_of(const Taken& lock) { return lock ? std::error_code() : lock.error(); }

// One byte from the pipe, or 0 when none comes within the bound.
char read_byte(int fd) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kBound).count())) != 1) return 0;
  return ::read(fd, &byte, 1) == 1 ? byte : '\0';
}

// A lock taken in a process of its own, held until it is told to let go or is killed.
class OtherProcess {
 public:
  explicit OtherProcess(const fs::path& path, LockKind kind = LockKind::exclusive) {
    int up[2];
    int down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      {
        const auto held = kind == LockKind::exclusive ? lock_file(path) : lock_file_shared(path, 0ms);
        const char done = held.ok() ? 'y' : 'n';
        (void)::write(up[1], &done, 1);
        char go = 0;
        (void)::read(down[0], &go, 1);
      }
      const char released = 'r';
      (void)::write(up[1], &released, 1);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_ = up[0];
    to_ = down[1];
    holds_ = read_byte(from_) == 'y';
  }
  ~OtherProcess() {
    kill();
    ::close(from_);
    ::close(to_);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  bool holds() const { return holds_; }
  // Lets go as the process would on its own: the lock and its file go.
  bool release() const {
    const char go = 'g';
    return ::write(to_, &go, 1) == 1 && read_byte(from_) == 'r';
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1;
  int to_ = -1;
  bool holds_ = false;
};

// Whether this process has `path` open.
bool is_open_here(const fs::path& path) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", error)) {
    if (fs::read_symlink(fd.path(), error) == path) return true;
  }
  return false;
}

// While an exclusive holder is there, another exclusive taker fails at once and a shared one once
// its patience is spent; `let_go` ends the holder should either wait instead.
void expect_kept_out(const fs::path& path, const std::function<void()>& let_go) {
  test::expect_returns_within(
      kBound,
      [&] {
        EXPECT_EQ(error_of(lock_file(path)), kHeld);
        EXPECT_EQ(error_of(lock_file_shared(path, 200ms)), std::errc::timed_out);
      },
      let_go);
}

TEST(FileLock, AnExclusiveHolderKeepsEveryOtherTakerOutAndRemovesItsFile) {
  test::TempDir dir;
  const auto path = dir / "game.lock";
  Held first(lock_file(path));
  ASSERT_TRUE(first->ok()) << first->error().message();
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777U, 0600U);
  expect_kept_out(path, [&] { first.reset(); });
  first.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_TRUE(lock_file(path).ok());
}

TEST(FileLock, SharedHoldersLetEachOtherInAndTheLastRemovesTheFile) {
  test::TempDir dir;
  const auto path = dir / "game.lock";
  Held first(lock_file_shared(path, 0ms));
  Held second(lock_file_shared(path, 0ms));
  ASSERT_TRUE(first->ok());
  ASSERT_TRUE(second->ok()) << second->error().message();
  first.reset();
  EXPECT_TRUE(fs::exists(path));
  second.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// An install of this launcher waits for its own checks; a check arriving meanwhile waits behind
// the install instead of keeping it out for good.
TEST(FileLock, AnExclusiveTakerWaitsForThisProcesssSharedHolders) {
  test::TempDir dir;
  const auto path = dir / "game.lock";
  Held check(lock_file_shared(path, 0ms));
  ASSERT_TRUE(check->ok());
  auto install = std::async(std::launch::async, [&] { return lock_file(path); });
  EXPECT_EQ(install.wait_for(300ms), std::future_status::timeout);
  test::expect_returns_within(
      kBound, [&] { EXPECT_EQ(error_of(lock_file_shared(path, 100ms)), std::errc::timed_out); },
      [&] { check.reset(); });
  check.reset();
  ASSERT_EQ(install.wait_for(kBound), std::future_status::ready);
  const auto installing = install.get();
  EXPECT_TRUE(installing.ok()) << installing.error().message();
}

TEST(FileLock, AnotherProcesssLockKeepsThisOneOutUntilThatProcessDies) {
  test::TempDir dir;
  const auto path = dir / "game.lock";
  OtherProcess other(path);
  ASSERT_TRUE(other.holds());
  expect_kept_out(path, [&] { other.kill(); });
  other.kill();
  EXPECT_TRUE(fs::exists(path));  // left behind: the next holder takes it over
  EXPECT_TRUE(lock_file(path).ok());
}

// An install waits a while for another launcher's check, which is quick, but not for its install.
TEST(FileLock, AnExclusiveTakerWaitsForAnotherProcesssSharedHoldersOnlyAsLongAsItsPatience) {
  struct Case {
    const char* what;
    LockKind other;
    std::chrono::milliseconds released_after;  // 0: held until the taker has answered
    std::errc error{};                         // none: taken
  };
  const Case cases[] = {
      {"a check let go within the patience", LockKind::shared, 300ms},
      {"a check held past it", LockKind::shared, 0ms, kHeld},
      {"an install", LockKind::exclusive, 0ms, kHeld},
  };
  constexpr auto kPatience = 1500ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const auto path = dir / "game.lock";
    OtherProcess other(path, c.other);
    ASSERT_TRUE(other.holds());
    const auto start = std::chrono::steady_clock::now();
    auto release = std::async(std::launch::async, [&] {
      if (c.released_after == 0ms) return true;
      std::this_thread::sleep_for(c.released_after);
      return other.release();
    });
    const auto taken = lock_file(path, kPatience);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(release.get());
    EXPECT_EQ(error_of(taken), c.error);
    if (c.released_after != 0ms) {
      EXPECT_GE(waited, c.released_after);
    } else if (c.other == LockKind::shared) {
      EXPECT_GE(waited, kPatience);
    } else {
      EXPECT_LT(waited, kPatience);
    }
  }
}

// The waiter opened the file before its holder removed it and let go: it must end up holding the
// file under the name, not the removed one, or a third comer would get in beside it.
TEST(FileLock, AWaiterGetsTheLockUnderTheNameOnceItIsReleased) {
  test::TempDir dir;
  const auto path = dir / "game.lock";
  OtherProcess other(path);
  ASSERT_TRUE(other.holds());
  auto waiter = std::async(std::launch::async, [&] { return lock_file_shared(path, kBound); });
  const auto give_up = std::chrono::steady_clock::now() + kBound;
  while (!is_open_here(path) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(other.release());

  ASSERT_EQ(waiter.wait_for(kBound * 2), std::future_status::ready);
  const auto check = waiter.get();
  ASSERT_TRUE(check.ok()) << check.error().message();
  EXPECT_TRUE(fs::exists(path));
}

void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

// The lock's name is the launcher's: whatever was left there is taken over or replaced, and no
// file it leads to changes; what cannot be replaced is the failure.
TEST(FileLock, TakesItsNameBackFromWhateverLiesThere) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& at, const fs::path& outside);
    std::errc error{};  // none: taken
  };
  const Case cases[] = {
      {"a lock file left by a crash",
       [](const fs::path& at, const fs::path&) {
         test::write_file(at, "left");
         fs::permissions(at, fs::perms(0640));
       }},
      {"a second name of a file elsewhere",
       [](const fs::path& at, const fs::path& outside) { fs::create_hard_link(outside, at); }},
      {"a link to a file",
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
      {"a link to nothing",
       [](const fs::path& at, const fs::path& outside) {
         fs::create_symlink(outside.parent_path() / "missing", at);
       }},
      {"a pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a socket", [](const fs::path& at, const fs::path&) { make_socket(at); }},
      {"an empty folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"a folder", [](const fs::path& at, const fs::path&) { test::write_file(at / "inside", "kept"); },
       std::errc::is_a_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const auto outside = dir / "outside";
    test::write_file(outside, "someone else's");
    fs::permissions(outside, fs::perms(0644));
    const auto at = dir / "game.lock";
    c.plant(at, outside);
    struct stat before {};
    ASSERT_EQ(::lstat(at.c_str(), &before), 0);

    test::expect_returns(at, [&] {
      const auto lock = lock_file(at);
      EXPECT_EQ(error_of(lock), c.error);
      if (!lock.ok()) return;
      struct stat now {};
      ASSERT_EQ(::lstat(at.c_str(), &now), 0);
      EXPECT_TRUE(S_ISREG(now.st_mode));
      EXPECT_EQ(now.st_nlink, 1U);
      if (S_ISREG(before.st_mode) && before.st_nlink == 1) {
        // Taken over as it was: neither emptied nor given another mode.
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(test::read_file(at), "left");
      }
    });
    EXPECT_EQ(test::read_file(outside), "someone else's");
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0644));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    if (c.error != std::errc{}) {
      EXPECT_EQ(test::read_file(at / "inside"), "kept");
    }
  }
}

}  // namespace
}  // namespace ew::platform
