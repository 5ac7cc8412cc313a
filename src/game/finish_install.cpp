#include "game/finish_install.h"

#include "core/game_folder.h"
#include "core/home.h"
#include "core/pending_record.h"
#include "game/file_list.h"
#include "game/install_pipeline.h"
#include "game/write_error.h"

namespace ew {

Result<nlohmann::json, InstallFault> finish_install(Runtime& runtime, AppState& app,
                                                    const std::filesystem::path& root,
                                                    const std::filesystem::path& dir,
                                                    const InstalledBuild& installed,
                                                    const ProgressFn& progress, const SwapMoves& moves) {
  progress(ProgressPhase::check, 0, 1);
  // The same bytes as after the move, listed while the old game is still the one in place and
  // before the record is held: hashing them is slow.
  auto files = scan_files(runtime, root);
  if (!files) return fail(std::move(files).error());
  if (auto ready = prepare_swap(dir); !ready) return fail(std::move(ready).error());

  nlohmann::json answer;
  {
    // Held across the move, so that no other save comes between the pending record and its
    // rename.
    auto config = app.lock();
    Config next = *config;
    next.installed_build = installed.build;
    next.installed_channel = installed.channel;
    next.files = std::move(*files);
    // Without a home the record lives in memory only, and there is nothing on disk to lie.
    const auto home = launcher_home();
    if (home) {
      if (const auto error = write_pending_record(next, *home))
        return fail(write_error(error, pending_record_path(*home)));
    }
    // The point of no return: the pending record names the new game, so from the move on the
    // next start finishes whatever a kill leaves.
    if (auto moved = move_into_place(root, dir, moves); !moved) {
      if (home) drop_pending_record(*home);
      return fail(std::move(moved).error());
    }
    *config = std::move(next);
    flush_parent_of(dir);
    if (home) put_pending_record_in_place(config, *home);
    log_line("installed build " + std::to_string(installed.build));
    answer = install_state(*config);
  }
  remove_previous_game(root, dir);
  return answer;
}

Result<nlohmann::json, InstallFault> install_and_record(const ServiceConfig& service, Runtime& runtime,
                                                        AppState& app, const PlatformBuild& build,
                                                        const std::filesystem::path& dir,
                                                        const InstalledBuild& installed,
                                                        const ProgressFn& progress) {
  auto staged = install_into_folder(service, runtime, build, dir, progress);
  if (!staged) return fail(std::move(staged).error());
  return finish_install(runtime, app, staged->root(), staged->dir(), installed, progress);
}

}  // namespace ew
