/*
 * Looks up a string member of a JSON object; any other case gives empty text.
 */
#include "core/json_str.h"

#include <string>

namespace ew {

std::string json_str(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace ew
