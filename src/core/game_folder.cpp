/*
 * Judges a game folder by whether the executable and data folder are present, and reads its build
 * number from build.txt. It also works out the default install place and the folder name derived
 * from the executable name. These combine into the install summary JSON built from the record.
 */
#include "core/game_folder.h"

#include <charconv>
#include <string_view>

#include "core/file_text.h"
#include "core/utf8.h"
#include "core/white_space.h"
#include "platform/folders.h"
#include "platform/known_folders.h"

namespace ew {
namespace {

// A build number with any white space a person would put around it fits many times over.
constexpr std::uint64_t kBuildTextLimit = 65536;

bool remove_suffix(std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  text.resize(text.size() - suffix.size());
  return true;
}

}  // namespace

// Any entry that is not a folder counts, with links followed. A missing or unreadable path gives
// nothing.
std::optional<std::filesystem::path> game_exe(const std::filesystem::path& folder) {
  auto exe = folder / kGameExeName;
  const auto info = platform::entry_info(exe, platform::Links::follow);
  if (!info || info->kind == platform::EntryKind::folder) return std::nullopt;
  return exe;
}

// Read errors count as not a game.
bool looks_like_game(const std::filesystem::path& folder) {
  const auto game = game_folder_test(folder);
  return game && *game;
}

namespace {

// The kind of what lies at `path`, links followed; none when nothing does.
Result<std::optional<platform::EntryKind>, UnreadablePath> kind_at(const std::filesystem::path& path) {
  const auto info = platform::entry_info(path, platform::Links::follow);
  if (info) return std::optional(info->kind);
  // A missing entry, or a parent that is not a folder, means nothing is there. Other errors, such
  // as denied access, are reported together with the path.
  if (info.error() == std::errc::no_such_file_or_directory || info.error() == std::errc::not_a_directory) {
    return std::optional<platform::EntryKind>();
  }
  return fail(UnreadablePath{path, info.error()});
}

}  // namespace

Result<bool, UnreadablePath> game_folder_test(const std::filesystem::path& folder) {
  const auto program = kind_at(folder / kGameExeName);
  if (!program) return fail(program.error());
  // A missing program is treated as a folder, so both cases give false before the data folder is
  // checked.
  if (program->value_or(platform::EntryKind::folder) == platform::EntryKind::folder) return false;
  const auto data = kind_at(folder / kGameDataName);
  if (!data) return fail(data.error());
  return *data == platform::EntryKind::folder;
}

// " 42\n" gives 42 and "+7" gives 7. "+-3", "-", "12a" and out-of-range text give 0. "-5" gives
// -5, since from_chars accepts a leading minus but not a plus.
std::int64_t parse_build_text(std::string_view text) {
  text = trim_white_space(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return 0;
  }
  if (text.empty() || text == "-") return 0;
  std::int64_t build = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), build);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return build;
}

std::int64_t read_build(const std::filesystem::path& folder) {
  const auto text = read_utf8_file(folder / "build.txt", kBuildTextLimit);
  return text ? parse_build_text(*text) : 0;
}

// Falls back to the private temp folder when there is no profile folder.
std::optional<std::filesystem::path> default_install_dir() {
  auto base = platform::profile_folder();
  if (!base) base = platform::private_temp_folder();
  if (!base) return std::nullopt;
  return *base / "Games" / game_folder_name();
}

std::string game_folder_name() {
  std::string name = kGameExeName;
  // The removals repeat, so every trailing copy goes. .x86_64 is tried first, so "x.x86_64.exe"
  // loses only .exe and stays "x.x86_64".
  while (remove_suffix(name, ".x86_64")) {
  }
  while (remove_suffix(name, ".exe")) {
  }
  return name;
}

nlohmann::json install_state(const Config& config) {
  const bool chosen = !config.install_dir.empty();
  std::uint64_t size = 0;
  // The size sums the recorded sizes, with unreadable files counting 0. With no chosen folder, the
  // default path is shown as valid UTF-8 and present is false.
  for (const auto& entry : config.files) size += entry.size;
  std::string dir = config.install_dir;
  if (!chosen) {
    if (const auto fallback = default_install_dir()) dir = to_valid_utf8(fallback->string());
  }
  return {
      {"dir", dir},
      {"chosen", chosen},
      {"build", config.installed_build},
      {"present", chosen && looks_like_game(config.install_dir)},
      {"size", size},
  };
}

}  // namespace ew
