/*
 * Handlers for the settings commands. Each one locks the shared app state, reads or changes the
 * Config, saves it with save_state while it still holds the lock, and resolves an Answer. boot
 * sends the fields the page needs at start-up, and log_text returns the tail of launcher.log.
 */
#include "core/settings_commands.h"

#include <deque>

#include "core/channels.h"
#include "core/config_file.h"
#include "core/file_text.h"
#include "core/game_folder.h"
#include "core/home.h"
#include "core/launcher_version.h"
#include "core/utf8.h"
#include "platform/path_rules.h"

namespace ew {
namespace {

constexpr std::size_t kLogTailLines = 80;
// The log is moved aside past 512 KiB, so only a file put there by hand is larger.
constexpr std::uint64_t kLogReadLimit = 16U << 20;

// askEmail is true only for a signed-in player whose email is known but empty and who has not yet
// put it off through email_later.
nlohmann::json boot_info(const Config& config) {
  return {
      {"name", config.name},
      {"email", config.email},
      {"askEmail",
       !config.session.empty() && config.email_known && config.email.empty() && !config.email_asked},
      {"signedIn", !config.session.empty()},
      {"install", install_state(config)},
      {"channel", release_channel_text(read_release_channel(config.channel))},
      {"installedChannel", release_channel_text(read_release_channel(config.installed_channel))},
      {"closeOnLaunch", config.close_on_launch},
      {"platform", "windows"},
      {"version", kLauncherVersion},
  };
}

}  // namespace

std::string log_tail(std::string_view text) {
  std::deque<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a CR right before an LF is dropped. A last line without an LF is still kept, and a
    // final LF adds no empty line. Example: "a\r\nb\n" gives the lines "a" and "b", joined as
    // "a\nb".
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lines.size() > kLogTailLines) lines.pop_front();
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  std::string tail;
  for (const auto& line : lines) {
    if (&line != &lines.front()) tail += '\n';
    tail += line;
  }
  return tail;
}

Answer boot(CommandContext& context, const nlohmann::json&) {
  auto config = context.app.lock();
  return Answer::resolve(boot_info(*config));
}

Answer log_text(CommandContext&, const nlohmann::json&) {
  const auto home = launcher_home();
  // When there is no home or no text could be read, the answer is the empty string.
  const auto text = home ? read_utf8_file(*home / "launcher.log", kLogReadLimit) : std::nullopt;
  return Answer::resolve(text ? log_tail(*text) : std::string());
}

Answer set_close(CommandContext& context, const nlohmann::json& args) {
  auto config = context.app.lock();
  config->close_on_launch = args["on"].get<bool>();
  save_state(config);
  return Answer::resolve(nullptr);
}

Answer set_folder(CommandContext& context, const nlohmann::json& args) {
  const auto& path = args["path"].get_ref<const std::string&>();
  if (!platform::is_absolute_native(path)) return Answer::reject("folder");
  // Example: a chosen folder that is not itself a game folder gets game_folder_name() appended, so
  // the game goes into a subfolder of it.
  const std::string folder = looks_like_game(path) ? path : platform::join_native(path, game_folder_name());

  auto config = context.app.lock();
  const bool present = looks_like_game(folder);
  config->install_dir = folder;
  config->installed_build = present ? read_build(folder) : 0;
  // The record now describes only the new folder, so the channel and file list of the old install
  // are cleared.
  config->installed_channel.clear();
  config->files = {};
  save_state(config);
  return Answer::resolve(install_state(*config));
}

Answer email_later(CommandContext& context, const nlohmann::json&) {
  auto config = context.app.lock();
  config->email_asked = true;
  save_state(config);
  return Answer::resolve(nullptr);
}

Answer set_channel(CommandContext& context, const nlohmann::json& args) {
  const auto channel = read_release_channel(args["channel"].get_ref<const std::string&>());
  auto config = context.app.lock();
  config->channel = release_channel_text(channel);
  save_state(config);
  return Answer::resolve(nullptr);
}

Answer pick_folder(CommandContext& context, const nlohmann::json&) {
  auto picked = context.shell.pick_folder();
  if (!picked) return Answer::resolve(nullptr);
  // A cancelled picker answers null; a picked path is made valid UTF-8 so it can travel as JSON
  // text.
  return Answer::resolve(to_valid_utf8(*picked));
}

}  // namespace ew
