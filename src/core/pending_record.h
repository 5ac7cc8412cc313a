#pragma once

#include <filesystem>
#include <functional>

#include "core/app_state.h"

namespace ew {

// "launcher.json.pending" in the given launcher home: a record written ahead of a change it
// describes.
std::filesystem::path pending_record_path(const std::filesystem::path& home);

// Saves the locked record around `change`, a change on disk that the record describes (a game
// folder holding the record's build): the record is written and flushed as the pending record
// first and renamed into place the moment `change` succeeds, so that a kill between the two leaves
// what the next start needs to finish the save (take_pending_record). When `change` fails, nothing
// is saved and the pending record is removed. Answers whether `change` succeeded.
bool save_state_around(const AppState::Guard& record, const std::function<bool()>& change);

// Finishes a save that a kill interrupted: a pending record whose game folder holds its build is
// renamed to launcher.json. Anything else at the pending name is removed. Called at start-up,
// before the record is read; touches nothing when there is no pending record.
void take_pending_record();

}  // namespace ew
