#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ew {

// What the commands need of the window shell. The GTK shell implements it; tests and
// emberwake-invoke use stand-ins, so every command runs without a display.
class ShellPort {
 public:
  virtual ~ShellPort() = default;

  // Sends an event to every web view, its keys in the payload's order; callable from any thread.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Ends the event loop and the process with this exit code; callable from any thread.
  virtual void request_exit(int code) = 0;

  // Shows the system's folder picker (no title, no start folder, no filters) and blocks the
  // calling worker thread until the player picks a folder (its path) or cancels (nothing).
  virtual std::optional<std::string> pick_folder() = 0;
};

}  // namespace ew
