#pragma once

#include <filesystem>

#include "core/runtime.h"
#include "core/service_config.h"
#include "game/install_fault.h"
#include "game/manifest.h"
#include "game/progress.h"
#include "game/swap.h"
#include "platform/result.h"

namespace ew {

// Downloads and checks the archive into "download.zip" under `staging`, unpacks it into "stage"
// beside it, lists the game's files, swaps the game folder into `dir` and hands the list to
// `record` (swap_and_record). Leaves `staging` for the caller to remove.
Result<void, InstallFault> install_pipeline(const ServiceConfig& service, Runtime& runtime,
                                            const PlatformBuild& build, const ProgressFn& progress,
                                            const std::filesystem::path& staging,
                                            const std::filesystem::path& dir, const RecordFn& record);

// Installs `build` into `dir`: refuses an archive off the download host and a folder holding
// anything but the game, runs the pipeline in a fresh staging folder and removes it afterwards.
// Fails with `folder_in_use`, touching nothing, while another install into `dir` runs.
// `record` is called once, on success only, before the leftovers are removed.
Result<void, InstallFault> install_into_folder(const ServiceConfig& service, Runtime& runtime,
                                               const PlatformBuild& build, const std::filesystem::path& dir,
                                               const ProgressFn& progress, const RecordFn& record);

}  // namespace ew
