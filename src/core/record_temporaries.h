#pragma once

#include <sys/types.h>

#include <filesystem>

namespace ew {

// "launcher.json.{pid}.tmp" in the launcher home: where the process `process` writes the record
// before renaming it into place.
std::filesystem::path record_temporary(const std::filesystem::path& home, pid_t process);

// Removes the record temporaries that processes which no longer run left in the launcher home (a
// crash, a kill). One whose number a running process has taken since stays until that one ends.
void remove_stale_record_temporaries();

}  // namespace ew
