#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ew::test {

// A stand-in game folder: "Emberwake.exe" is a shell script (execute permission set) beside an
// "Emberwake_Data" folder. Each run writes what it saw to a report of its own (process id,
// working folder, argument count, where its standard streams lead, EW_FAKE_GAME_MARK, the
// descriptors it holds without close-on-exec as "fds" ("0 1 2"), and its ignored and blocked
// signals as "sigign" and "sigblk", the hex masks of /proc), writes to its standard output and
// error, and then waits until released or its folder is gone.
class FakeGame {
 public:
  using Report = std::map<std::string, std::string>;

  explicit FakeGame(std::filesystem::path folder);
  ~FakeGame();
  FakeGame(const FakeGame&) = delete;
  FakeGame& operator=(const FakeGame&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path exe() const { return folder_ / "Emberwake.exe"; }

  // The reports written so far, in no particular order.
  std::vector<Report> reports() const;
  // Waits (up to a generous limit) until `count` runs have reported; gives what arrived.
  std::vector<Report> wait_for_reports(std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Lets every run end.
  void release() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path signals_;
};

// True when the calling process has no child left, running or waiting to be reaped.
bool has_no_children();

}  // namespace ew::test
