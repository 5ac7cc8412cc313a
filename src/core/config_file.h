#pragma once

#include <functional>
#include <string>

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

// Writes the record through launcher.json.tmp and a rename; failures are logged, not returned.
// The caller holds the AppState lock.
void save_state(const Config& config);

// Runs at the start of every save_state, on the saving thread, so tests can check the caller
// holds the lock. Set it only while no command runs; empty: nothing runs.
void set_save_observer(std::function<void()> observer);

}  // namespace ew
