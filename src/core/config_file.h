#pragma once

#include <string>

#include "core/app_state.h"
#include "core/config.h"
#include "platform/file_handle.h"

namespace ew {

// Hands the exact text save_state writes to `out`, piece by piece, so that no copy of a large file
// list is made: 2-space indent, keys in record order, no final line feed.
void render_config(const Config& config, const platform::TextSink& out);

// The same text whole.
std::string render_config(const Config& config);

// Reads launcher.json from the launcher home; the defaults when it is missing or malformed.
Config load_config();

// Writes the locked record through "launcher.json.{pid}.tmp" and a rename; failures are logged,
// not returned. Nothing is written when there is no launcher home. Taking the guard keeps every
// save under the lock that made the change.
void save_state(const AppState::Guard& record);

}  // namespace ew
