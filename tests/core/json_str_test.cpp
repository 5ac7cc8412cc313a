/*
 * Checks that json_str gives the string at a key only when the value is an object and that key
 * holds a string, and gives the empty string for any other value type, a missing key or a value
 * that is not an object.
 */
#include "core/json_str.h"

#include <gtest/gtest.h>

#include <utility>

namespace ew {
namespace {

TEST(JsonStr, GivesOnlyStringValuesOfObjects) {
  const auto object = nlohmann::json::parse(
      R"({"s": "text", "empty": "", "n": 5, "z": null, "o": {"s": "x"}, "a": ["x"], "b": true})");
  const std::pair<const char*, const char*> cases[] = {
      {"s", "text"}, {"empty", ""}, {"n", ""}, {"z", ""}, {"o", ""}, {"a", ""}, {"b", ""}, {"missing", ""},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(json_str(object, key), expected) << key;
  EXPECT_EQ(json_str(nlohmann::json::array({"s"}), "s"), "");
  EXPECT_EQ(json_str(nlohmann::json("s"), "s"), "");
  EXPECT_EQ(json_str(nlohmann::json(), "s"), "");
}

}  // namespace
}  // namespace ew
