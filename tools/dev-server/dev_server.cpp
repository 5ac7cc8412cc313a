/*
 * Serves the account API and the download host behind one HTTPS listener on 127.0.0.1. DevServer
 * keeps everything in a State whose constructor moves the setup in and sets up TLS. routes() then
 * registers one POST handler, one GET handler and a logger; the handlers dispatch on the Host
 * header and the path. After bind succeeds, run blocks serving requests until stop is called.
 */
#include "dev-server/dev_server.h"

#include <httplib.h>

#include <algorithm>
#include <iostream>
#include <mutex>

#include "pki/server_certificate.h"

namespace ew::dev {
namespace {

using nlohmann::json;

// The host a request was sent to, without a port.
std::string request_host(const httplib::Request& request) {
  std::string host = request.get_header_value("Host");
  const auto colon = host.rfind(':');
  // Strips a trailing port but not a colon inside an IPv6 bracket: "[::1]:8443" becomes "[::1]",
  // while "[::1]" stays whole because a ']' follows its last colon.
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.resize(colon);
  return host;
}

void send_json(httplib::Response& response, const ApiReply& reply) {
  response.status = reply.status;
  response.set_content(reply.body.dump(), "application/json");
}

}  // namespace

struct DevServer::State {
  DevServerSetup setup;
  AccountApi accounts;
  httplib::SSLServer server;
  std::mutex log_mutex;

  explicit State(DevServerSetup given)
      : setup(std::move(given)), accounts(std::move(setup.accounts)), server([this](SSL_CTX& context) {
          SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
          return pki::use_certificate(context, setup.certificate);
        }) {}

  void account_post(const httplib::Request& request, httplib::Response& response) {
    // Parsing without exceptions turns a malformed body into a discarded value. That value is not
    // an object, so the account methods answer it 400 "request".
    const auto body = json::parse(request.body, nullptr, false);
    const auto& path = request.path;
    const auto& service = setup.service;
    if (path == "/launcher/signin") return send_json(response, accounts.sign_in(body));
    if (path == "/launcher/email") return send_json(response, accounts.set_email(body));
    if (path == "/launcher/logout") return send_json(response, accounts.logout(body));
    if (path == service.session_path) return send_json(response, accounts.session(body));
    response.status = 404;
  }

  void download_get(const httplib::Request& request, httplib::Response& response) {
    const auto found = setup.download_files.find(request.path);
    if (found == setup.download_files.end()) {
      response.status = 404;
      return;
    }
    const HostedFile& file = found->second;  // lives as long as the server
    // Streams from the stored bytes instead of copying them; the min clips each chunk so that the
    // last one stops at the end of the file.
    response.set_content_provider(file.bytes.size(), file.content_type,
                                  [&file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    return sink.write(file.bytes.data() + offset,
                                                      std::min(length, file.bytes.size() - offset));
                                  });
  }

  void routes() {
    server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      if (request_host(request) == setup.service.api_host) return account_post(request, response);
      response.status = 404;
    });
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      const auto host = request_host(request);
      if (host == setup.service.download_host) return download_get(request, response);
      if (host == setup.service.api_host && request.path == setup.service.status_path) {
        return send_json(response, AccountApi::status());
      }
      response.status = 404;
    });
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
      // The mutex keeps the lines of concurrent requests from interleaving.
      std::lock_guard lock(log_mutex);
      std::cout << request.method << " " << request_host(request) << request.path << " " << response.status
                << std::endl;  // NOLINT(performance-avoid-endl): the log is read while the server runs
    });
  }
};

DevServer::DevServer(DevServerSetup setup) : state_(std::make_unique<State>(std::move(setup))) {
  state_->routes();
}

DevServer::~DevServer() = default;

Result<int, std::string> DevServer::bind(int port) {
  // An invalid server is reported as a refused certificate before any bind is tried.
  if (!state_->server.is_valid()) return fail(std::string("the server certificate was refused"));
  int bound = -1;
  if (port == 0)
    bound = state_->server.bind_to_any_port("127.0.0.1");
  else if (state_->server.bind_to_port("127.0.0.1", port))
    bound = port;
  // bind_to_any_port gives -1 on failure, and a fixed port that could not be bound leaves bound at
  // -1.
  if (bound <= 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  return bound;
}

void DevServer::run() { state_->server.listen_after_bind(); }

void DevServer::stop() { state_->server.stop(); }

std::string connect_to_value(const ServiceConfig& service, int port) {
  const std::string target = ":443:127.0.0.1:" + std::to_string(port);
  return service.download_host + target + "," + service.api_host + target;
}

}  // namespace ew::dev
