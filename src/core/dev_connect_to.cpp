#include <cstdlib>

#include "core/service_config.h"

namespace ew {

std::string dev_connect_to_from_environment() {
  const char* value = std::getenv("EW_DEV_CONNECT_TO");
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace ew
