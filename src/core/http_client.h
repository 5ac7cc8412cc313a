#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/net_error.h"
#include "core/net_url.h"
#include "core/result.h"
#include "core/service_config.h"

namespace ew {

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

}  // namespace ew
