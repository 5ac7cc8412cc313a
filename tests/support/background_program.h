#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ew::test {

// A program started in the background (no shell) with its standard output and error going to a
// file; stopped with SIGTERM and waited for when this object goes away.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& argv, std::filesystem::path output);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // The rest of the first output line that begins with `prefix`, once the program has written it;
  // none when the program ends first or `patience` runs out.
  std::optional<std::string> wait_for_line(const std::string& prefix, std::chrono::milliseconds patience);
  std::string output() const;

 private:
  bool running();
  pid_t pid_ = -1;
  std::filesystem::path output_;
};

}  // namespace ew::test
