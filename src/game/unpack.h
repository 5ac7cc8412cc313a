#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/runtime.h"
#include "game/install_fault.h"
#include "game/progress.h"
#include "platform/result.h"

namespace ew {

// The relative path an archive entry is unpacked to, or nothing when its name could leave the
// unpack folder. Names are read the Windows way on every platform: "/" and "\" both separate,
// and a NUL, a drive, UNC or device prefix, a leading separator, any ".." component or a
// leading "." component is refused. Empty and inner "." components are dropped.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// Unpacks the zip archive into `stage`, which is made afresh. Only plain files and folders are
// written: an entry marked as a link becomes a file holding its data. Files keep the execute
// bits a Unix-made archive records and nothing else of its mode. Every name is checked (two
// files landing on one path, a name both a file's and a folder's and a file without a name are
// refused), and every entry's method and encryption, before anything is written. Folders are made
// before files, unless names differing only in case are a file's and a folder's: then every entry
// is written in directory order. Reports ("unpack", sum of the compressed sizes so far, `total`)
// once per file, in directory order and always on the calling thread. When the data of several
// entries fails, the first in the directory is the result. This form does all the work on the
// calling thread.
Result<void, InstallFault> unpack_archive(const std::filesystem::path& archive,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress);

// The same, with the files taken out by up to `workers` threads (0: one per processor, never
// more than that), the calling thread and the rest from the runtime's pool for blocking work.
// They share one read-only table of the entries and one open archive, which each reads at its own
// places, so memory does not grow with the workers; the largest files are started first. Each
// file's write-back to the disk is started as it is written, and not waited for.
Result<void, InstallFault> unpack_archive(Runtime& runtime, const std::filesystem::path& archive,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress, std::size_t workers = 0);

// The same on every processor, answering only once every file's data and every folder it made,
// the stage included, is on the disk, so that nothing unpacked is lost to a power cut after the
// game is put in place. A failed flush fails with `write`, naming what could not be flushed.
Result<void, InstallFault> unpack_to_disk(Runtime& runtime, const std::filesystem::path& archive,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress);

}  // namespace ew
