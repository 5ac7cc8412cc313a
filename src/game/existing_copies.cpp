/*
 * Handles the commands about copies of the game the launcher did not install. found searches only
 * while no scan is settled and no game sits at the stored folder. adopt and decline each settle
 * the scan by setting scan_done and saving, so any later found answers an empty list.
 */
#include "game/existing_copies.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/config_file.h"
#include "core/game_folder.h"
#include "game/copy_search.h"

namespace ew {

Answer found(CommandContext& context, const nlohmann::json&) {
  std::string install_dir;
  std::vector<std::string> declined;
  {
    auto config = context.app.lock();
    // Already settled by an earlier adopt or decline.
    if (config->scan_done) return Answer::resolve(nlohmann::json::array());
    if (!config->install_dir.empty() && looks_like_game(config->install_dir)) {
      return Answer::resolve(nlohmann::json::array());
    }
    install_dir = config->install_dir;
    declined = config->declined;
  }
  // The values were copied out and the lock released, so the search runs on the blocking pool
  // without holding the state while this call waits in get().
  auto search =
      context.runtime.spawn_blocking([install_dir = std::move(install_dir), declined = std::move(declined)] {
        return scan_for_installs(install_dir, declined);
      });
  auto answer = nlohmann::ordered_json::array();
  for (const auto& install : search.get()) answer.push_back(to_json(install));
  return Answer::resolve_ordered(std::move(answer));
}

Answer adopt(CommandContext& context, const nlohmann::json& args) {
  const auto& path = args["path"].get_ref<const std::string&>();
  if (!looks_like_game(path)) return Answer::reject("notgame");

  auto config = context.app.lock();
  config->install_dir = path;
  config->installed_build = read_build(path);
  // A taken-over copy belongs to no channel.
  config->installed_channel.clear();
  config->scan_done = true;
  // A copy the launcher did not install has no file list to check against.
  config->files = {};
  save_state(config);
  return Answer::resolve(install_state(*config));
}

Answer decline(CommandContext& context, const nlohmann::json& args) {
  const auto& path = args["path"].get_ref<const std::string&>();
  auto config = context.app.lock();
  // Each path is kept once in the declined list.
  if (std::find(config->declined.begin(), config->declined.end(), path) == config->declined.end()) {
    config->declined.push_back(path);
  }
  // Declining one offer ends the whole search, not just that path.
  config->scan_done = true;
  save_state(config);
  return Answer::resolve(nullptr);
}

}  // namespace ew
