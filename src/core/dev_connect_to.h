#pragma once

#include <string>

namespace ew {

// Development builds only: EW_DEV_CONNECT_TO, read once at start.
std::string dev_connect_to_from_environment();

}  // namespace ew
