/*
 * Answers what the selected channel offers: fetches the manifest, maps a failure to a short error
 * word, and otherwise compares the Windows archive's build with the installed one kept in the
 * config.
 */
#include "game/latest.h"

#include <string>

#include "core/channels.h"
#include "core/game_folder.h"
#include "core/home.h"
#include "game/manifest.h"

namespace ew {

std::string latest_error_word(const ManifestError& error) {
  switch (error.fault) {
    case ManifestFault::transport:
      if (error.kind == NetError::Kind::offline) return "offline";
      // A 404 becomes nochannel; any other transport failure is plain error.
      return error.kind == NetError::Kind::http && error.status == 404 ? "nochannel" : "error";
    case ManifestFault::signature:
    case ManifestFault::channel:
    case ManifestFault::entry: return "manifest";
    case ManifestFault::document:
    case ManifestFault::unsigned_document:
    case ManifestFault::key:
    case ManifestFault::format:
    case ManifestFault::build: return "error";
  }
  return "error";
}

Answer latest(CommandContext& context, const nlohmann::json&) {
  const ReleaseChannel channel = read_release_channel(context.app.lock()->channel);
  const std::string_view channel_text = release_channel_text(channel);

  auto manifest = fetch_manifest(context.service, server_channel(channel_text));
  if (!manifest) {
    log_line("latest.json (" + std::string(channel_text) + "): " + net_error_text(manifest.error()));
    return Answer::reject(latest_error_word(manifest.error()));
  }
  const auto archive = windows_platform_entry(*manifest);
  if (!archive) return Answer::reject("platform");

  auto config = context.app.lock();
  // present needs a configured folder that looks like the game; without it, update and required
  // are both false.
  const bool present = !config->install_dir.empty() && looks_like_game(config->install_dir);
  // Switching counts as an update whatever the build numbers, and it keeps required false.
  const bool switching = present && read_release_channel(config->installed_channel) != channel;
  // With the same channel, installed build 40 against manifest build 45 and minOnline 42 makes
  // update and required both true; with minOnline 40, only update is true.
  return Answer::resolve({
      {"channel", channel_text},
      {"build", manifest->build},
      {"version", manifest->version},
      {"notes", manifest->notes},
      {"size", archive->size},
      {"installed", config->installed_build},
      {"present", present},
      {"switch", switching},
      {"update", present && (switching || config->installed_build < manifest->build)},
      {"required", present && !switching && config->installed_build < manifest->min_online},
  });
}

}  // namespace ew
