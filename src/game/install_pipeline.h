#pragma once

#include <filesystem>

#include "core/runtime.h"
#include "core/service_config.h"
#include "game/install_fault.h"
#include "game/manifest.h"
#include "game/progress.h"
#include "platform/file_lock.h"
#include "platform/result.h"

namespace ew {

// Downloads and checks the archive into "download.zip" under `staging` and unpacks it into
// "stage" beside it. Answers the folder inside that holds the game. Leaves `staging` for the
// caller to remove.
Result<std::filesystem::path, InstallFault> install_pipeline(const ServiceConfig& service, Runtime& runtime,
                                                             const PlatformBuild& build,
                                                             const ProgressFn& progress,
                                                             const std::filesystem::path& staging);

// A new game unpacked beside the install folder, waiting to be put in place. It holds the
// folder's install lock, and removes the staging folder when it goes.
class StagedGame {
 public:
  StagedGame(platform::FileLock lock, std::filesystem::path staging, std::filesystem::path root,
             std::filesystem::path dir);
  StagedGame(StagedGame&& other) noexcept;
  StagedGame& operator=(StagedGame&&) = delete;
  StagedGame(const StagedGame&) = delete;
  StagedGame& operator=(const StagedGame&) = delete;
  ~StagedGame();

  const std::filesystem::path& root() const { return root_; }  // the unpacked game
  const std::filesystem::path& dir() const { return dir_; }    // the install folder

 private:
  platform::FileLock lock_;
  std::filesystem::path staging_;
  std::filesystem::path root_;
  std::filesystem::path dir_;
};

// Stages `build` for `dir`: refuses an archive off the download host and a folder holding
// anything but the game, then runs the pipeline in a fresh staging folder, which is removed again
// when it fails. Fails with `folder_in_use`, touching nothing, while another install into `dir`
// runs.
Result<StagedGame, InstallFault> install_into_folder(const ServiceConfig& service, Runtime& runtime,
                                                     const PlatformBuild& build,
                                                     const std::filesystem::path& dir,
                                                     const ProgressFn& progress);

}  // namespace ew
