#pragma once

#include <utility>

#include "core/app_state.h"
#include "core/config_file.h"

namespace ew::test {

// Saves `config` the way a command does: under the lock of a record that holds it.
inline void save_record(Config config) {
  AppState state(std::move(config));
  save_state(state.lock());
}

}  // namespace ew::test
