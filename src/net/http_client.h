#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/service_config.h"
#include "net/http_sink.h"
#include "net/net_error.h"
#include "net/net_url.h"
#include "platform/result.h"

namespace ew {

// One HTTPS client for one transfer, with the launcher's fixed settings.
class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // GET `url`, handing the final answer to `sink` as it arrives. Nothing when the transfer ended
  // as the sink wanted (including a stop it asked for); otherwise the client's failure.
  std::optional<ClientFailure> get(const Url& url, BodySink& sink);

  // POST `body` as application/json; same sink and result as get.
  std::optional<ClientFailure> post_json(const Url& url, std::string_view body, BodySink& sink);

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
