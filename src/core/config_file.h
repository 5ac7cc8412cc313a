#pragma once

#include <string>

#include "core/app_state.h"
#include "core/config.h"

namespace ew {

// The exact text save_state writes: 2-space indent, keys in record order, no final line feed.
std::string render_config(const Config& config);

// Reads launcher.json from the launcher home; the defaults when it is missing or malformed.
Config load_config();

// Writes the locked record through "launcher.json.{pid}.tmp" and a rename; failures are logged,
// not returned. Nothing is written when there is no launcher home. Taking the guard keeps every
// save under the lock that made the change.
void save_state(const AppState::Guard& record);

}  // namespace ew
