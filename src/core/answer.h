#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace ew {

// How a page call is settled: resolved with any JSON value, or rejected with a JSON string.
struct Answer {
  bool resolved = true;
  nlohmann::json value;

  static Answer resolve(nlohmann::json value) { return {true, std::move(value)}; }
  static Answer reject(std::string text) { return {false, nlohmann::json(std::move(text))}; }
};

// Settles one page call; the shell guarantees it is called exactly once per call.
using Responder = std::function<void(Answer)>;

}  // namespace ew
