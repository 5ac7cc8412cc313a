#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ew {

// How a page call is settled: resolved with any JSON value, or rejected with a JSON string.
struct Answer {
  bool resolved = true;
  nlohmann::json value;
  // The same value with its keys in the order they were written, for answers whose form fixes
  // that order; `value` alone holds object keys sorted.
  std::optional<nlohmann::ordered_json> ordered = std::nullopt;

  static Answer resolve(nlohmann::json value) { return {true, std::move(value)}; }
  static Answer resolve_ordered(nlohmann::ordered_json value) {
    nlohmann::json plain = value;
    return {true, std::move(plain), std::move(value)};
  }
  static Answer reject(std::string text) { return {false, nlohmann::json(std::move(text))}; }

  // The value's JSON text as the page receives it; an invalid UTF-8 sequence becomes U+FFFD.
  std::string page_text() const {
    return ordered ? ordered->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                   : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
};

// Settles one page call; the shell guarantees it is called exactly once per call.
using Responder = std::function<void(Answer)>;

}  // namespace ew
