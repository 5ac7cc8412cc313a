#include "platform/file_lock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "support/stuck_call.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew::platform {
namespace {

namespace fs = std::filesystem;

constexpr auto kHeld = std::errc::resource_unavailable_try_again;

std::error_code error_of(const Result<FileLock, std::error_code>& lock) {
  return lock ? std::error_code() : lock.error();
}

TEST(FileLock, KeepsASecondOpeningOutUntilReleasedAndRemovesItsFile) {
  test::TempDir dir;
  const auto path = dir / "game.lock";
  {
    const auto first = lock_file(path, LockWait::no);
    ASSERT_TRUE(first.ok()) << first.error().message();
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777U, 0600U);
    EXPECT_EQ(error_of(lock_file(path, LockWait::no)), kHeld);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_TRUE(lock_file(path, LockWait::no).ok());
}

// True once a lock request on the file with `inode` waits in the kernel.
bool someone_waits_on(ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string needle = ":" + std::to_string(inode) + " ";
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) return true;
  }
  return false;
}

// The waiter opened the file before its holder removed it and let go: it must end up holding the
// file under the name, not the removed one, or a third comer would get in beside it.
TEST(FileLock, AWaiterGetsTheLockUnderTheNameOnceItIsReleased) {
  test::TempDir dir;
  const auto path = dir / "game.lock";
  std::optional<Result<FileLock, std::error_code>> first(lock_file(path, LockWait::no));
  ASSERT_TRUE(first->ok());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);

  auto waiter = std::async(std::launch::async, [&] { return lock_file(path, LockWait::until_free); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!someone_waits_on(info.st_ino) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  first.reset();

  const auto second = waiter.get();
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(error_of(lock_file(path, LockWait::no)), kHeld);
}

TEST(FileLock, AProcessThatDiesLetsGoOfItsLock) {
  test::TempDir dir;
  const auto path = dir / "game.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const auto held = lock_file(path, LockWait::no);
    const char done = held.ok() ? 'y' : 'n';
    (void)::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(done, 'y');
  EXPECT_EQ(error_of(lock_file(path, LockWait::no)), kHeld);

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(fs::exists(path));  // left behind: the next holder takes it over
  EXPECT_TRUE(lock_file(path, LockWait::no).ok());
}

TEST(FileLock, NeverFollowsALinkOrWaitsOnAPipeAtItsName) {
  test::TempDir dir;
  test::write_file(dir / "target", "someone else's");
  fs::create_symlink(dir / "target", dir / "to-file.lock");
  fs::create_symlink(dir / "missing", dir / "to-nothing.lock");
  ASSERT_EQ(::mkfifo((dir / "pipe.lock").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::errc error;
  };
  const Case cases[] = {
      {"to-file.lock", std::errc::too_many_symbolic_link_levels},
      {"to-nothing.lock", std::errc::too_many_symbolic_link_levels},
      {"pipe.lock", std::errc::no_such_device_or_address},  // no reader: refused
  };
  for (const auto& c : cases) {
    test::expect_returns(
        dir / c.name, [&] { EXPECT_EQ(error_of(lock_file(dir / c.name, LockWait::no)), c.error); }, c.name);
  }
  EXPECT_EQ(test::read_file(dir / "target"), "someone else's");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace ew::platform
