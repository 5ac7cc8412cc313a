#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/shell_port.h"

namespace ew::test {

// A shell stand-in that records what the commands ask of it.
class FakeShell final : public ShellPort {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void request_exit(int code) override;
  std::optional<std::string> pick_folder() override;

  void set_picked_folder(std::optional<std::string> folder);
  std::vector<std::pair<std::string, nlohmann::json>> events() const;
  std::vector<int> exit_requests() const;

 private:
  // Mutable so the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  std::vector<int> exits_;
  std::optional<std::string> picked_;
};

}  // namespace ew::test
