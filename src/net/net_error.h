#pragma once

#include <cstdint>
#include <string>

namespace ew {

// The failure of an HTTP call.
struct NetError {
  enum class Kind { offline, http, other };
  Kind kind = Kind::other;
  std::uint16_t status = 0;  // Http only
  std::string text;

  static NetError offline(std::string text) { return {Kind::offline, 0, std::move(text)}; }
  static NetError http(std::uint16_t status, std::string text) {
    return {Kind::http, status, std::move(text)};
  }
  static NetError other(std::string text) { return {Kind::other, 0, std::move(text)}; }
  bool operator==(const NetError&) const = default;
};

// "offline: {}", "http {} {}" or the text itself.
std::string net_error_text(const NetError& error);

// Which phrase a client failure's text begins with.
enum class ClientPhrase { sending, body, redirect, builder };

// A failure reported by the HTTP client: its display text ("error sending request for url (...)"
// and the like), whether a connection failure or a time-out caused it, and its phrase.
struct ClientFailure {
  std::string text;
  bool offline_cause = false;
  ClientPhrase phrase = ClientPhrase::body;
};

NetError net_error_from_client(const ClientFailure& failure);

}  // namespace ew
