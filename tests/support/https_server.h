#pragma once

// A local HTTPS server for integration tests: listens on 127.0.0.1 (a free port), presents a
// certificate made at test time, answers with scripted handlers and records every request.
//
//   ew::test::HttpsServer server;                      // certificate for both test hosts
//   server.route("GET", "/news/index.json", [](const ew::test::HttpRequest&) {
//     return ew::test::HttpReply::json({{"items", nlohmann::json::array()}});
//   });
//   ew::ServiceConfig service = server.service_config();
//   auto body = ew::get_bytes(service, "https://dl.emberwake.test/news/index.json", limits);
//   EXPECT_EQ(server.requests().size(), 1u);
//
// service_config() names kTestDownloadHost and kTestApiHost as the download and account API hosts,
// sends both (port 443) to this server through connect_to and trusts only test_ca(), so the
// transport runs exactly as in the launcher: TLS, host-name check and all. No DNS is involved.
//
// Requests that match no route get 404 with an empty body. Handlers run on the server's own
// threads: guard what they share with the test. The server stops (and releases replies that
// stall) when it is destroyed; the environment's proxy variables are the test's business (the
// test runner clears them, see tests/CMakeLists.txt).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/service_config.h"
#include "support/test_pki.h"

namespace ew::test {

inline constexpr char kTestDownloadHost[] = "dl.emberwake.test";
inline constexpr char kTestApiHost[] = "api.emberwake.test";

// One request as the server received it.
struct HttpRequest {
  std::string method;
  std::string path;                                 // without the query
  std::string target;                               // path and query as sent
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The first value of a header (name in any case), or the empty text.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

// The scripted answer to one request.
struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type/Content-Length
  std::string content_type = "application/octet-stream";
  std::string body;
  // Without Content-Length: the body goes out with chunked transfer coding in chunks of this size.
  bool chunked = false;
  std::size_t chunk_size = 4096;
  // With Content-Length of the whole body, only this many body bytes are sent; then the server
  // either stalls until it is destroyed (stall) or closes the connection (cut).
  std::optional<std::size_t> stall_after;
  std::optional<std::size_t> cut_after;

  static HttpReply text(int status, std::string body);
  static HttpReply json(const nlohmann::json& value, int status = 200);
  // A redirect to `location` (relative or absolute); status 302 unless given.
  static HttpReply redirect(std::string location, int status = 302);
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

struct HttpsServerOptions {
  // Empty: a certificate from test_ca() for kTestDownloadHost and kTestApiHost.
  std::optional<TestCertificate> certificate;
  // TLS versions the server accepts, as OpenSSL's TLS1_x_VERSION numbers. Versions below 1.2
  // also lower the server's security level so it can speak them.
  int min_tls_version = 0x0303;
  int max_tls_version = 0x0304;
};

class HttpsServer {
 public:
  explicit HttpsServer(HttpsServerOptions options = {});
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Answers `method` requests for exactly `path` (the query is not matched); replaces an earlier
  // route for the same pair.
  void route(const std::string& method, const std::string& path, HttpHandler handler);
  // Shorthand: GET `path` always answers `reply`.
  void serve(const std::string& path, HttpReply reply);

  std::vector<HttpRequest> requests() const;
  // The ALPN protocol lists clients offered, one entry per TLS handshake, e.g. {"http/1.1"}.
  std::vector<std::vector<std::string>> alpn_offers() const;

  // Download host and account API host on this server, trusting test_ca(); status and session
  // paths "/launcher/status" and "/launcher/session"; manifest key and signing domain as compiled in
  // (the development key pair in tests/fixtures for the dev preset).
  ServiceConfig service_config() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

// The connect_to text that sends kTestDownloadHost:443 and kTestApiHost:443 to 127.0.0.1:port.
std::string connect_to_port(std::uint16_t port);

// A ServiceConfig for the test hosts that reaches 127.0.0.1:port and trusts `roots_pem`.
ServiceConfig test_service_config(std::uint16_t port, const std::string& roots_pem);

}  // namespace ew::test
