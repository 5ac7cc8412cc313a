// Archives whose entries land on one path: each verdict is the sound one; where the unpack still
// gives another, the case fails on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/unpack.h"
#include "support/raw_zip.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::RawZip;

// libzip finds the first entry of a name, Python's zipfile the last and `unzip -p` prints both:
// names that land on one path are refused, however the archive spells them.
TEST(AttackArchives, NamesLandingOnOnePathAreRefused) {
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"Emberwake.exe", "Emberwake.exe"},
      {"bin/Emberwake.exe", "bin\\Emberwake.exe"},
      {"bin/Emberwake.exe", "bin/./Emberwake.exe"},
      {"bin/Emberwake.exe", "bin//Emberwake.exe"},
  };
  test::TempDir dir;
  const auto path = dir / "archive.zip";
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(std::string(first) + " and " + second);
    test::write_file(path, RawZip().add({first, "GOOD"}).add({second, "EVIL"}).bytes());
    const auto unpacked = unpack_archive(path, dir / "stage", 0, [](auto...) {});
    EXPECT_FALSE(unpacked);
  }
  // Code page 437's 0x82 and UTF-8's e-acute: one name once decoded.
  test::write_file(path,
                   RawZip()
                       .add({"caf\x82.txt", "GOOD"})
                       .add({"caf\xC3\xA9.txt", "EVIL", false, 0, std::size_t(-1), false, RawZip::kUtf8Name})
                       .bytes());
  EXPECT_FALSE(unpack_archive(path, dir / "stage", 0, [](auto...) {}));
}

}  // namespace
}  // namespace ew
