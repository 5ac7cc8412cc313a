/*
 * Each call records or answers under one mutex, and the readers return copies, so tests may read
 * while commands are still calling in.
 */
#include "support/fake_shell.h"

namespace ew::test {

void FakeShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  // The payload is stored as nlohmann::json, converted from the ordered form here.
  events_.emplace_back(std::string(event), payload);
}

void FakeShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exits_.push_back(code);
}

std::optional<std::string> FakeShell::pick_folder() {
  std::lock_guard lock(mutex_);
  return picked_;
}

void FakeShell::set_picked_folder(std::optional<std::string> folder) {
  std::lock_guard lock(mutex_);
  picked_ = std::move(folder);
}

std::vector<std::pair<std::string, nlohmann::json>> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<int> FakeShell::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exits_;
}

}  // namespace ew::test
