#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/libzip_reading.h"

namespace ew::test {

// One archive as read by the zip readers the rest of the world uses; nullopt where that reader is
// not on this machine (libzip always is: it is linked in).
struct ReferenceReadings {
  std::optional<ReferenceReading> libzip, python, infozip;
};

// Reads the archive with libzip, Python's zipfile (python3 on the PATH) and Info-ZIP's unzip (on the
// PATH). Each program gets its own time bound of seconds and never writes a file.
//
// Info-ZIP's verdict is `unzip -tqq`'s exit code: 0 accepts; 1 (warnings) accepts only when every
// warning is that of data before the first entry, as unzip then reads the entries the writer meant;
// any other warning means unzip had to choose between two readings, so it counts as a refusal.
// Its names are those `unzip -Z1` prints, which shows a control character as ^ and a letter.
ReferenceReadings read_with_references(const std::filesystem::path& archive);

// Every present reader opened the archive and read every entry.
bool all_accept(const ReferenceReadings& readings);

// Whether `reading` accepted the archive and found exactly the files of `ours` (name bytes and
// contents, in any order); the failure text says what differs.
testing::AssertionResult reads_as(const ReferenceReading& reading,
                                  const std::vector<std::pair<std::string, std::string>>& ours);

}  // namespace ew::test
