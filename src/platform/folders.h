#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/result.h"

namespace ew::platform {

enum class EntryKind {
  file,  // a regular file
  folder,
  link,     // only when links are not followed
  other,    // a pipe, socket or device
  unknown,  // listed, but its attributes could not be read
};

enum class Links { follow, keep };

struct EntryInfo {
  EntryKind kind = EntryKind::unknown;
  std::uint64_t size = 0;
};

// The kind and size of what lies at `path`, following a link at its end or not.
Result<EntryInfo, std::error_code> entry_info(const std::filesystem::path& path, Links links);

// Whether nothing at all lies at `path`, a link at its end included; a path the system could not
// look at is not "nothing".
bool nothing_at(const std::filesystem::path& path);

struct FolderEntry {
  std::filesystem::path name;
  EntryKind kind = EntryKind::unknown;  // of the entry itself: a link is never followed
};

// The folder's entries in the order the system gives them, "." and ".." left out, stopping after
// `limit`. Fails when the folder cannot be opened for listing or the listing breaks off.
Result<std::vector<FolderEntry>, std::error_code> list_folder(
    const std::filesystem::path& folder, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Creates `folder` and every missing parent, each new one rwxr-xr-x less the umask. A folder
// reached through a link counts as present.
std::error_code create_folders(const std::filesystem::path& folder);

// Creates the one folder `folder` with `mode`; a folder already there is success.
std::error_code create_folder(const std::filesystem::path& folder, unsigned mode);

// Flushes the folder's own entries to the disk, so that the names made in it outlive a power cut.
std::error_code sync_folder(const std::filesystem::path& folder);

// The bytes an unprivileged user may still write to the file system holding `path`.
Result<std::uint64_t, std::error_code> free_space(const std::filesystem::path& path);

// Renames within one file system, replacing a file (not a folder) at `to`.
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or a link; never a folder.
std::error_code remove_file(const std::filesystem::path& path);

// Removes a folder that holds nothing; one that holds anything stays, and fails it.
std::error_code remove_empty_folder(const std::filesystem::path& path);

// Removes a file or a folder with everything in it, if it is there; a link is removed, never
// followed. Failures are ignored: what is left is removed by the next attempt.
void remove_tree(const std::filesystem::path& path);

// The path without trailing separators and trailing "." components, so that its last name and
// its parent are those of the folder it names.
std::filesystem::path without_trailing_separators(const std::filesystem::path& path);

}  // namespace ew::platform
