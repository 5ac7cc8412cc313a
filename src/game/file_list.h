#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/config.h"
#include "core/game_folder.h"
#include "core/runtime.h"
#include "game/install_fault.h"
#include "platform/result.h"

namespace ew {

// The install's failure for a path of the new game that could not be read: "read: {path}: {error}".
InstallFault unreadable_fault(const UnreadablePath& failure);

// Hands over the path of every file at any depth below `folder`, depth first in listing order;
// links are never followed. Stops at the first folder that cannot be listed, or entry whose kind
// cannot be read, and gives it: a list that leaves part of the folder out would describe another.
Result<void, UnreadablePath> walk_files(const std::filesystem::path& folder,
                                        const std::function<void(const std::filesystem::path&)>& found);

// Every file of the game folder with its size and digest, sorted by path, size, digest. The files
// are read side by side on the runtime's pool for blocking work while the caller waits. A folder
// that cannot be listed or a file that cannot be read fails it with `unreadable`, naming the path.
Result<std::vector<FileEntry>, InstallFault> scan_files(Runtime& runtime, const std::filesystem::path& root);

// The stored paths of the entries whose file is missing, has another size or another digest,
// in stored order. A file of another size is not read. Runs on the pool for blocking work.
std::vector<std::string> verify_installed_files(Runtime& runtime, const std::filesystem::path& dir,
                                                const std::vector<FileEntry>& files);

}  // namespace ew
