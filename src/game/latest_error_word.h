#pragma once

#include <string>

#include "core/net_error.h"

namespace ew {

// The error word with which `latest` answers a failed manifest fetch.
std::string latest_error_word(const NetError& error);

}  // namespace ew
