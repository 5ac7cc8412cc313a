#pragma once

#include <vector>

#include "core/dispatcher.h"

namespace ew {

// The page's commands, the one list: the one place that knows every subsystem.
const std::vector<CommandSpec>& command_list();

}  // namespace ew
