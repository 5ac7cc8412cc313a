#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/runtime.h"
#include "core/service_config.h"
#include "game/install_fault.h"
#include "game/manifest.h"
#include "game/progress.h"
#include "game/swap.h"
#include "platform/result.h"

namespace ew {

// What an install puts in the record besides the file list.
struct InstalledBuild {
  std::int64_t build = 0;
  std::string channel;
};

// Puts the game unpacked at `root` in place as `dir` and makes the record say so, in the one
// order that leaves the record naming the game in the folder after a kill or a power cut at any
// instant, or the next start able to make it so. Answers the InstallState of the record as saved.
// Fails with the file list's, the pending record's and the move's faults; before the move the old
// game and record are untouched.
Result<nlohmann::json, InstallFault> finish_install(Runtime& runtime, AppState& app,
                                                    const std::filesystem::path& root,
                                                    const std::filesystem::path& dir,
                                                    const InstalledBuild& installed,
                                                    const ProgressFn& progress,
                                                    const SwapMoves& moves = system_swap_moves());

// The whole install of `build` into `dir`: staged by install_into_folder, then finished.
Result<nlohmann::json, InstallFault> install_and_record(const ServiceConfig& service, Runtime& runtime,
                                                        AppState& app, const PlatformBuild& build,
                                                        const std::filesystem::path& dir,
                                                        const InstalledBuild& installed,
                                                        const ProgressFn& progress);

}  // namespace ew
