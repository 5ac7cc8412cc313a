#include "platform/known_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fault_point.h"
#include "platform/file_handle.h"
#include "platform/file_read.h"
#include "platform/folders.h"

namespace ew::platform {
namespace {

using faults::guarded;
using faults::Op;

// A settings file of a few lines; anything larger was not written by the desktop.
constexpr std::uint64_t kUserDirsLimit = 65536;
// Far beyond any entry of the user database; a larger one is taken as missing.
constexpr std::size_t kUserEntryLimit = 1 << 20;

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
    if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value == "$HOME") return std::nullopt;  // disabled folder
    if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_database_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < kUserEntryLimit) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

// Whether only the user or the system can rename or replace what lies in `folder`: it is theirs,
// and where others may write to it, the sticky bit keeps them to their own entries.
bool keeps_others_out(const std::filesystem::path& folder) {
  struct stat info {};
  return guarded(Op::stat, [&] { return ::stat(folder.c_str(), &info); }) == 0 && S_ISDIR(info.st_mode) &&
         (info.st_uid == ::geteuid() || info.st_uid == 0) &&
         ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0);
}

// A real folder, not a link, owned by the effective user and with none of the `refused` mode bits,
// in a parent where no one else can swap it for another between this check and its use.
// Checked on the opened folder, so the answer is about what lies at the name, not what lay there.
bool is_own_folder(const std::filesystem::path& folder, mode_t refused) {
  if (!keeps_others_out(without_trailing_separators(folder).parent_path())) return false;
  const FileHandle opened(guarded(
      Op::open, [&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  struct stat info {};
  return opened.valid() && guarded(Op::stat, [&] { return ::fstat(opened.get(), &info); }) == 0 &&
         S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & refused) == 0;
}

}  // namespace

std::optional<std::filesystem::path> profile_folder() {
  if (auto home = absolute_env_folder("HOME")) return home;
  return user_database_home();
}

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

std::optional<std::filesystem::path> private_temp_folder() {
  auto runtime = absolute_env_folder("XDG_RUNTIME_DIR");
  if (runtime && is_own_folder(*runtime, S_IRWXG | S_IRWXO)) return runtime;
  const auto shared = absolute_env_folder("TMPDIR").value_or(std::filesystem::path("/tmp"));
  auto folder = shared / ("emberwake-" + std::to_string(::geteuid()));
  // A folder already at the name is checked just like a new one.
  static_cast<void>(create_folder(folder, 0700));
  if (!is_own_folder(folder, S_IWGRP | S_IWOTH)) return std::nullopt;
  return folder;
}

}  // namespace ew::platform
