#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace ew::dev {

// A zip archive of a stand-in game build: the folder "Emberwake" holding "Emberwake.exe" (a shell
// script, executable, that appends a line to "started.txt" beside it), "build.txt" with `build`,
// and "Emberwake_Data" with the version text and a few megabytes of data so downloads show
// progress. The same build always gives the same bytes. Why libzip refused, on failure.
Result<std::string, std::string> fake_game_archive(std::int64_t build, const std::string& version);

}  // namespace ew::dev
