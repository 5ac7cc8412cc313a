#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/runtime.h"
#include "game/install_fault.h"
#include "platform/result.h"

namespace ew {

// Hands over the path of every file at any depth below `folder`, depth first in listing order;
// links are never followed and folders that cannot be listed add nothing.
void walk_files(const std::filesystem::path& folder,
                const std::function<void(const std::filesystem::path&)>& found);

// Every file of the game folder with its size and digest, sorted by path, size, digest. The files
// are read side by side on the runtime's pool for blocking work while the caller waits.
Result<std::vector<FileEntry>, InstallFault> scan_files(Runtime& runtime, const std::filesystem::path& root);

// The stored paths of the entries whose file is missing, has another size or another digest,
// in stored order. A file of another size is not read. Runs on the pool for blocking work.
std::vector<std::string> verify_installed_files(Runtime& runtime, const std::filesystem::path& dir,
                                                const std::vector<FileEntry>& files);

}  // namespace ew
