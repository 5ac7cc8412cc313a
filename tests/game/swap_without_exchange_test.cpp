#include <gtest/gtest.h>

#include <cerrno>

#include "game/game_fixtures.h"
#include "game/staging_names.h"
#include "game/swap.h"
#include "game/whole_swap.h"
#include "platform/unsupported_exchange.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::read_file;
using test::swap_into_place;
using test::TempDir;
using test::write_file;

// The system's own moves on a system whose exchange fails: where it is not supported the old
// folder is moved aside instead, any other failure leaves the old game where it was.
TEST(SwapIntoPlace, MovesTheOldFolderAsideWhenTheSystemReportsNoExchange) {
  struct Case {
    int failure;
    const char* result;  // after "move: {folder}: "; nullptr: success
  };
  const Case cases[] = {
      {EINVAL, nullptr},
      {ENOSYS, nullptr},
      {EBUSY, "Device or resource busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    TempDir dir;
    const auto target = dir / "Emberwake";
    test::make_game_folder(target);
    write_file(target / "build.txt", "old");
    test::make_game_folder(dir / "stage" / "Emberwake");
    write_file(dir / "stage" / "Emberwake" / "build.txt", "new");
    test::exchange_failure = c.failure;
    const int calls = test::exchange_calls;

    const auto swapped = swap_into_place(dir / "stage" / "Emberwake", target);
    EXPECT_EQ(test::exchange_calls, calls + 1);
    if (c.result == nullptr) {
      EXPECT_TRUE(swapped.ok()) << install_fault_text(swapped.error());
      EXPECT_EQ(read_file(target / "build.txt"), "new");
      EXPECT_EQ(read_file(previous_folder_for(target) / "build.txt"), "old");
    } else {
      EXPECT_EQ(swapped.ok() ? "" : install_fault_text(swapped.error()),
                "move: " + target.string() + ": " + c.result);
      EXPECT_EQ(read_file(target / "build.txt"), "old");
      EXPECT_FALSE(std::filesystem::exists(previous_folder_for(target)));
    }
  }
}

}  // namespace
}  // namespace ew
