#include "core/home.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include "core/utf8.h"
#include "platform/file_handle.h"
#include "platform/folders.h"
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

std::optional<std::filesystem::path> launcher_home() {
  const char* value = std::getenv("EW_LAUNCHER_HOME");
  if (value != nullptr && *value != '\0' && is_valid_utf8(value)) return std::filesystem::path(value);
  if (auto data = platform::roaming_app_data_folder()) return *data / "Emberwake Launcher";
  if (auto temp = platform::private_temp_folder()) return *temp / "Emberwake Launcher";
  static std::once_flag told;
  std::call_once(told, [] {
    std::fputs("no private folder for the launcher home: settings are kept in memory and nothing is logged\n",
               stderr);
  });
  return std::nullopt;
}

std::optional<std::filesystem::path> settings_path() {
  const auto home = launcher_home();
  if (!home) return std::nullopt;
  return settings_path(*home);
}

std::filesystem::path settings_path(const std::filesystem::path& home) { return home / "launcher.json"; }

void create_private_folder(const std::filesystem::path& folder) {
  if (platform::entry_info(folder, platform::Links::follow)) return;
  // A folder that cannot be made shows as the failure of the write into it that follows.
  if (folder.has_parent_path()) static_cast<void>(platform::create_folders(folder.parent_path()));
  static_cast<void>(platform::create_folder(folder, 0700));
}

void log_line(std::string_view message) {
  const auto home = launcher_home();
  if (!home) return;
  create_private_folder(*home);
  const auto log = *home / "launcher.log";
  // A folder, pipe or link in the log's place loses the line instead of stopping the caller or
  // writing elsewhere.
  auto file = platform::open_for_append(log, 0600);
  if (!file) return;
  // Moved aside only once opened, so the generation moved aside is the private file just opened.
  // The rename replaces a file, link or pipe at the old log's name; where it cannot (a folder is
  // there), the generation is dropped instead, so the log stays bounded all the same.
  const auto size = platform::file_size(*file);
  if (size && *size > kLogLimit) {
    if (platform::rename_path(log, *home / "launcher.old.log")) {
      static_cast<void>(platform::truncate_file(*file));
    } else {
      file = platform::open_for_append(log, 0600);
      if (!file) return;
    }
  }
  const std::string line = log_prefix() + std::string(message) + "\n";
  // One write keeps the line whole against concurrent writers; a failed write is ignored.
  static_cast<void>(platform::write_all(*file, line));
}

}  // namespace ew
