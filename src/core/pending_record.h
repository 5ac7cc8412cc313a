#pragma once

#include <filesystem>
#include <system_error>

#include "core/app_state.h"
#include "core/config.h"

namespace ew {

// "launcher.json.pending" in the given launcher home: a record written ahead of a change it
// describes.
std::filesystem::path pending_record_path(const std::filesystem::path& home);

// Writes `config` as the pending record in `home` and flushes it and the home's entries, so that
// it outlasts a power cut that comes after the change it describes. Whatever lay at its name
// gives way. On failure nothing of it is left that a start would take.
std::error_code write_pending_record(const Config& config, const std::filesystem::path& home);

// Removes the pending record of a change that did not happen.
void drop_pending_record(const std::filesystem::path& home);

// Makes the pending record, which the locked record equals, the saved one: renamed to
// launcher.json, after an unreadable one was kept aside, and the home flushed. Where the rename
// fails the record is saved the plain way and the pending record dropped; where that fails too, it
// stays for the next start to take, as it describes the disk.
void put_pending_record_in_place(const AppState::Guard& record, const std::filesystem::path& home);

// Finishes a save that a kill interrupted: a pending record whose game folder holds its build is
// renamed to launcher.json. Anything else at the pending name is removed. Called at start-up,
// before the record is read; touches nothing when there is no pending record.
void take_pending_record();

}  // namespace ew
