#include "platform/known_folders.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/file_read.h"

namespace ew::platform {
namespace {

// A settings file of a few lines; anything larger was not written by the desktop.
constexpr std::uint64_t kUserDirsLimit = 65536;

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> absolute_env_folder(const char* name) {
  auto value = env_value(name);
  if (!value || value->front() != '/') return std::nullopt;  // XDG ignores relative values
  return std::filesystem::path(*value);
}

// Reads one XDG user folder (XDG_DOWNLOAD_DIR and the like) from user-dirs.dirs.
std::optional<std::filesystem::path> xdg_user_folder(const std::filesystem::path& home,
                                                     const std::string& key) {
  const auto config = absolute_env_folder("XDG_CONFIG_HOME").value_or(home / ".config");
  const auto text = read_file(config / "user-dirs.dirs", kUserDirsLimit);
  if (!text) return std::nullopt;
  std::istringstream file(*text);
  std::string line;
  const std::string prefix = key + "=\"";
  while (std::getline(file, line)) {
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.rfind("$HOME/", 0) == 0) return home / value.substr(6);
    if (value == "$HOME") return std::nullopt;  // disabled folder
    if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> profile_folder() { return absolute_env_folder("HOME"); }

std::optional<std::filesystem::path> roaming_app_data_folder() {
  if (auto data = absolute_env_folder("XDG_DATA_HOME")) return data;
  if (auto home = profile_folder()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> downloads_folder() {
  auto home = profile_folder();
  if (!home) return std::nullopt;
  return xdg_user_folder(*home, "XDG_DOWNLOAD_DIR").value_or(*home / "Downloads");
}

std::optional<std::filesystem::path> desktop_folder() {
  auto home = profile_folder();
  if (!home) return std::nullopt;
  return xdg_user_folder(*home, "XDG_DESKTOP_DIR").value_or(*home / "Desktop");
}

std::filesystem::path temp_folder() {
  return absolute_env_folder("TMPDIR").value_or(std::filesystem::path("/tmp"));
}

}  // namespace ew::platform
