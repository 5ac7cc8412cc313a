// check_files beside installs: of another launcher, of this one, and a record changed meanwhile.
#include "game/check_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/game_folder.h"
#include "game/file_list.h"
#include "game/finish_install.h"
#include "game/game_fixtures.h"
#include "game/staging_names.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/stuck_call.h"
#include "support/test_files.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LauncherFixture;

constexpr auto kBound = 10s;
const nlohmann::json kAllGood = {{"known", true}, {"bad", 0}};

// Holds every thread of the runtime's pool for blocking work, so that work handed to it waits in
// its queue until released.
class HeldBlockingPool {
 public:
  explicit HeldBlockingPool(Runtime& runtime) {
    const std::size_t threads = RuntimeOptions{}.max_blocking_threads;
    const auto released = release_.get_future().share();
    for (std::size_t i = 0; i < threads; ++i) {
      held_.push_back(runtime.spawn_blocking([this, released] {
        ++started_;
        static_cast<void>(released.wait_for(kBound));
      }));
    }
    const auto give_up = std::chrono::steady_clock::now() + kBound;
    while (started_ < threads && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(started_, threads);
  }
  ~HeldBlockingPool() {
    release();
    for (auto& job : held_) job.wait();
  }
  HeldBlockingPool(const HeldBlockingPool&) = delete;
  HeldBlockingPool& operator=(const HeldBlockingPool&) = delete;

  void release() {
    std::call_once(once_, [this] { release_.set_value(); });
  }

 private:
  std::promise<void> release_;
  std::once_flag once_;
  std::atomic<std::size_t> started_ = 0;
  std::vector<std::future<void>> held_;
};

// Waits until `done` holds, for a bounded time.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Whether the thread sleeps: waits on a lock, a future or the like.
bool sleeps(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'S';
}

class CheckFilesBeside : public ::testing::Test {
 protected:
  CheckFilesBeside() {
    test::make_game_folder(game());
    auto config = launcher.app.lock();
    config->install_dir = game().string();
    config->files = *scan_files(launcher.runtime, game());
  }
  fs::path game() const { return launcher.dir / "Games" / "Emberwake"; }
  fs::path lock() const { return install_lock_for(game()); }
  Answer check() { return check_files(launcher.context, nlohmann::json::object()); }

  test::HttpsServer server;
  LauncherFixture launcher{Config{}, test::dev_service_on(server)};
};

// Another launcher installing for as long as it likes never keeps this one's check from answering.
TEST_F(CheckFilesBeside, AnotherLaunchersInstallIsWaitedForOnlyBriefly) {
  // The child of this many-threaded process makes only system calls: a lock or allocation that
  // another thread held at the fork would never be released there.
  const std::string lock_path = lock().string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  ASSERT_NE(other, -1);
  if (other == 0) {
    const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const char done = held >= 0 && ::flock(held, LOCK_EX) == 0 ? 'y' : 'n';
    (void)::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  pollfd answer{.fd = ready[0], .events = POLLIN, .revents = 0};
  char done = 0;
  const bool answered =
      ::poll(&answer, 1, static_cast<int>(std::chrono::milliseconds(kBound).count())) == 1 &&
      ::read(ready[0], &done, 1) == 1;
  ::close(ready[0]);
  if (!answered) ::kill(other, SIGKILL);
  ASSERT_TRUE(answered);
  ASSERT_EQ(done, 'y');
  const auto end_other = [&] { ::kill(other, SIGKILL); };

  test::expect_returns_within(
      kBound, [&] { EXPECT_EQ(check().value, kAllGood); }, end_other);
  end_other();
  ::waitpid(other, nullptr, 0);
}

// An install pressed while this launcher checks the folder waits for the check instead of being
// told that another launcher installs there.
TEST_F(CheckFilesBeside, AnInstallOfThisLauncherWaitsForItsCheck) {
  const auto archive = test::game_zip("8");
  server.serve("/builds/8.zip", test::HttpReply::text(200, archive));
  const PlatformBuild build{"https://dl.emberwake.test/builds/8.zip", test::sha256_hex(archive),
                            archive.size()};

  HeldBlockingPool pool(launcher.runtime);
  auto checking = std::async(std::launch::async, [&] { return check(); });
  ASSERT_TRUE(eventually([&] { return fs::exists(lock()); }));  // the check holds the folder
  auto installing = std::async(std::launch::async, [&] {
    return install_and_record(launcher.service, launcher.runtime, launcher.app, build, game(),
                              {.build = 8, .channel = "latest"}, [](ProgressPhase, auto, auto) {});
  });
  EXPECT_EQ(installing.wait_for(300ms), std::future_status::timeout);
  pool.release();

  ASSERT_EQ(checking.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(checking.get().value, kAllGood);
  ASSERT_EQ(installing.wait_for(kBound), std::future_status::ready);
  const auto installed = installing.get();
  EXPECT_TRUE(installed.ok()) << install_fault_text(installed.error());
  EXPECT_EQ(read_build(game()), 8);
}

// The check goes through the list it took from the record, which must stay whole after the record
// has moved on to another list (a folder chosen anew, an install elsewhere).
TEST_F(CheckFilesBeside, TheRecordsListReplacedDuringTheCheckStaysWholeForIt) {
  HeldBlockingPool pool(launcher.runtime);
  std::atomic<pid_t> checker = 0;
  auto checking = std::async(std::launch::async, [&] {
    checker = ::gettid();
    return check();
  });
  // Holding the folder, the check took the list and waits for its hashing in the pool's queue.
  ASSERT_TRUE(eventually([&] { return fs::exists(lock()) && checker != 0 && sleeps(checker); }));
  {
    auto config = launcher.app.lock();
    config->files = std::vector<FileEntry>(config->files.begin(), config->files.end());
  }
  pool.release();
  ASSERT_EQ(checking.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(checking.get().value, kAllGood);
}

}  // namespace
}  // namespace ew
