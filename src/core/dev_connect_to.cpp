/*
 * Returns EW_DEV_CONNECT_TO as text, or an empty string when it is unset.
 */
#include "core/dev_connect_to.h"

#include <cstdlib>

namespace ew {

std::string dev_connect_to_from_environment() {
  const char* value = std::getenv("EW_DEV_CONNECT_TO");
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace ew
