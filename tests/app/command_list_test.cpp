/*
 * Checks the command table: it has 21 entries, all with distinct names, and exactly the eight
 * listed names are sync commands while every other command is not.
 */
#include "app/command_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace ew {
namespace {

TEST(CommandList, HoldsTheTwentyOnePageCommandsOnce) {
  std::set<std::string_view> names;
  for (const auto& command : command_list()) names.insert(command.name);
  EXPECT_EQ(names.size(), 21U);
  EXPECT_EQ(command_list().size(), 21U);
  const std::set<std::string_view> sync = {"boot",        "log_text",    "set_close", "set_folder",
                                           "email_later", "set_channel", "decline",   "adopt"};
  for (const auto& command : command_list()) {
    EXPECT_EQ(command.kind == CommandKind::sync, sync.count(command.name) == 1) << command.name;
  }
}

}  // namespace
}  // namespace ew
