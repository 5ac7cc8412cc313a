#pragma once

#include <filesystem>

#include "core/service_config.h"
#include "game/install_fault.h"
#include "game/manifest.h"
#include "game/progress.h"
#include "platform/result.h"

namespace ew {

// Streams the build's archive into `archive`, hashing it as it arrives; checks its size and
// SHA-256 against the manifest.
Result<void, InstallFault> download_archive(const ServiceConfig& service, const PlatformBuild& build,
                                            const std::filesystem::path& archive, const ProgressFn& progress);

}  // namespace ew
