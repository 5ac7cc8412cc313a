#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/service_config.h"

namespace ew {

// The whole-request time-out and largest accepted body of one fetch.
struct FetchLimits {
  std::chrono::milliseconds timeout;
  std::size_t max_len;
};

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

// A failure reported by the HTTP client: its display text ("error sending request for url (...)"
// and the like) and whether a connection failure, a time-out or the sending stage caused it.
struct ClientFailure {
  std::string text;
  bool offline_cause = false;
};

NetError net_error_from_client(const ClientFailure& failure);

// A URL parsed the way the transport fetches it (scheme and host lower-cased, default port dropped).
struct Url {
  std::string text;  // the normalised URL
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string user;
  std::optional<std::string> password;
};

Result<Url, std::string> parse_url(std::string_view text);

// An https URL on the download host, without a port other than 443 and without user or password.
bool is_download_url(const ServiceConfig& service, std::string_view text);

// The text of `key` when `value` is an object holding it as a string; else the empty text.
std::string json_str(const nlohmann::json& value, std::string_view key);

// One HTTPS client for one transfer, with the launcher's fixed settings.
class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Called once with the final status after redirects; false stops before the body is read.
  using StatusSink = std::function<bool(std::uint16_t status)>;
  // Called for each body chunk as it arrives; false stops the transfer.
  using ChunkSink = std::function<bool(std::string_view chunk)>;

  // GET `url`. Nothing when the transfer ended as the sinks wanted (including a stop they asked
  // for); otherwise the client's failure.
  std::optional<ClientFailure> get(const Url& url, const StatusSink& on_status, const ChunkSink& on_chunk);

  // POST `body` as application/json; same sinks and result as get.
  std::optional<ClientFailure> post_json(const Url& url, std::string_view body, const StatusSink& on_status,
                                         const ChunkSink& on_chunk);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  friend Result<HttpClient, std::string> build_http_client(const ServiceConfig&, std::chrono::milliseconds);
  std::unique_ptr<Impl> impl_;
};

// A client with the caller's whole-request time-out, or the text of the build failure.
Result<HttpClient, std::string> build_http_client(const ServiceConfig& service,
                                                  std::chrono::milliseconds timeout);

// Fetches a URL with the caller's limits; the body's bytes as sent, or the failure.
Result<std::string, NetError> get_bytes(const ServiceConfig& service, std::string_view url,
                                        FetchLimits limits);

}  // namespace ew
