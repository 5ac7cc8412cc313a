#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/app_state.h"
#include "core/config.h"
#include "platform/file_handle.h"

namespace ew {

// Hands the exact text save_state writes to `out`, piece by piece, so that no copy of a large file
// list is made: 2-space indent, keys in record order, no final line feed.
void render_config(const Config& config, const platform::TextSink& out);

// The same text whole.
std::string render_config(const Config& config);

// Reads a record file; nothing when it is missing, unreadable or malformed.
std::optional<Config> read_record(const std::filesystem::path& path);

// Reads launcher.json from the launcher home; the defaults when it is missing, unreadable or
// malformed. One that is there but gives the defaults is remembered, for the next save to keep it
// aside (keep_unreadable_record_aside): it still holds what the player chose.
Config load_config();

// Before launcher.json in `home` is replaced: moves the launcher.json that the last load could not
// read to "launcher.json.unreadable", or the first of "launcher.json.unreadable.1", ".2", ... that
// is free, and logs it. Fails, leaving it, when it cannot be moved; then it must not be replaced.
std::error_code keep_unreadable_record_aside(const std::filesystem::path& home);

// Writes the record whole as `target` in `home` (made when missing) through
// "launcher.json.{pid}.tmp", flushed, and a rename, so that `target` never holds a partial record.
std::error_code write_record(const Config& config, const std::filesystem::path& home,
                             const std::filesystem::path& target);

// Writes the locked record through "launcher.json.{pid}.tmp" and a rename, after keeping an
// unreadable launcher.json aside; failures are logged, not returned. Nothing is written when there is no
// launcher home. Taking the guard keeps every save under the lock that made the change.
void save_state(const AppState::Guard& record);

}  // namespace ew
