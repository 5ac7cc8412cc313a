#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/service_config.h"
#include "game/manifest.h"
#include "platform/result.h"

namespace ew {

// Reports installer progress: phase "download", "unpack" or "check", amount done and in all.
using ProgressFn = std::function<void(std::string_view phase, std::uint64_t got, std::uint64_t total)>;

// Streams the build's archive into `archive`, hashing it as it arrives; checks its size and
// SHA-256 against the manifest. A failure text begins with the installer's fixed words.
Result<void, std::string> download_archive(const ServiceConfig& service, const PlatformBuild& build,
                                           const std::filesystem::path& archive, const ProgressFn& progress);

}  // namespace ew
