#include "core/home.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/utf8.h"
#include "platform/known_folders.h"

namespace ew {
namespace {

constexpr std::uintmax_t kLogLimit = 524288;

std::string log_prefix() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return std::to_string(seconds < 0 ? 0 : seconds) + " ";
}

}  // namespace

std::filesystem::path launcher_home() {
  const char* value = std::getenv("EW_LAUNCHER_HOME");
  if (value != nullptr && *value != '\0' && is_valid_utf8(value)) return std::filesystem::path(value);
  const auto base = platform::roaming_app_data_folder().value_or(platform::temp_folder());
  return base / "Emberwake Launcher";
}

std::filesystem::path settings_path() { return launcher_home() / "launcher.json"; }

void create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::exists(folder, error)) return;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  ::mkdir(folder.c_str(), 0700);
}

void log_line(std::string_view message) {
  const auto home = launcher_home();
  create_private_folder(home);
  const auto log = home / "launcher.log";
  std::error_code error;
  const auto size = std::filesystem::file_size(log, error);
  if (!error && size > kLogLimit) std::filesystem::rename(log, home / "launcher.old.log", error);

  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = log_prefix() + std::string(message) + "\n";
  // One write keeps the line whole against concurrent writers; a failed write is ignored.
  [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace ew
