/*
 * Runs an HTTPS server on a free loopback port in its own thread. Every GET, POST, PUT and DELETE
 * passes through State::handle, which records the request, picks the route for its exact method
 * and path, and answers 404 when there is none. State is held by a shared pointer and reached by
 * raw pointer from the server's callbacks. The destructor marks it stopping and wakes stalled
 * replies before stopping the server and joining its thread.
 */
#include "support/https_server.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "pki/server_certificate.h"

namespace ew::test {
namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Names are stored lower-cased, so lookups ignore case; a missing header reads as an empty string,
// which has_header tells apart.
std::string HttpRequest::header(const std::string& name) const {
  const auto found = headers.find(lower(name));
  return found == headers.end() ? std::string() : found->second;
}

bool HttpRequest::has_header(const std::string& name) const { return headers.contains(lower(name)); }

HttpReply HttpReply::text(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.content_type = "text/plain";
  reply.body = std::move(body);
  return reply;
}

HttpReply HttpReply::json(const nlohmann::json& value, int status) {
  HttpReply reply;
  reply.status = status;
  reply.content_type = "application/json";
  reply.body = value.dump();
  return reply;
}

HttpReply HttpReply::redirect(std::string location, int status) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

struct HttpsServer::State {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable released;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, HttpHandler> routes;
  std::vector<HttpRequest> requests;
  std::vector<std::vector<std::string>> alpn_offers;

  void handle(const httplib::Request& in, httplib::Response& out);
  void send(const HttpReply& reply, httplib::Response& out);
  // Waits until the server stops; for replies that stall.
  void wait_for_stop() {
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return stopping; });
  }
};

void HttpsServer::State::handle(const httplib::Request& in, httplib::Response& out) {
  HttpRequest request;
  request.method = in.method;
  request.path = in.path;
  request.target = in.target;
  for (const auto& [name, value] : in.headers) request.headers.emplace(lower(name), value);
  request.body = in.body;
  // The handler is copied under the lock and called after it is released, so a handler that stalls
  // or calls route or requests does not deadlock.
  HttpHandler handler;
  {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    const auto found = routes.find({in.method, in.path});
    if (found != routes.end()) handler = found->second;
  }
  // Requests are recorded even when no route matches; those get an empty 404.
  send(handler ? handler(request) : HttpReply::text(404, ""), out);
}

void HttpsServer::State::send(const HttpReply& reply, httplib::Response& out) {
  out.status = reply.status;
  for (const auto& [name, value] : reply.headers) out.set_header(name, value);
  // Shared so the content providers, called after send returns, still own the body.
  auto body = std::make_shared<std::string>(reply.body);
  if (reply.chunked) {
    // A chunk size of 0 is raised to 1. A 10-byte body with chunk size 4 goes out as 4, 4 and 2
    // bytes, then done.
    const std::size_t chunk = std::max<std::size_t>(1, reply.chunk_size);
    out.set_chunked_content_provider(reply.content_type,
                                     [body, chunk](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset >= body->size()) {
                                         sink.done();
                                         return true;
                                       }
                                       const auto length = std::min(chunk, body->size() - offset);
                                       return sink.write(body->data() + offset, length);
                                     });
  } else if (reply.stall_after || reply.cut_after) {
    // stall_after wins when both are set, and the limit never exceeds the body. With a 100-byte
    // body and cut_after 30, the declared length is still 100, but only 30 bytes are sent before
    // the provider fails and the connection ends.
    const auto limit = std::min(body->size(), reply.stall_after ? *reply.stall_after : *reply.cut_after);
    const bool stall = reply.stall_after.has_value();
    out.set_content_provider(
        body->size(), reply.content_type,
        [this, body, limit, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < limit) return sink.write(body->data() + offset, limit - offset);
          // Holds the connection open until the destructor sets stopping.
          if (stall) wait_for_stop();
          return false;
        });
  } else {
    out.set_content(reply.body, reply.content_type);
  }
}

HttpsServer::HttpsServer(HttpsServerOptions options) : state_(std::make_shared<State>()) {
  const auto certificate =
      options.certificate ? *options.certificate : test_ca().issue({kTestDownloadHost, kTestApiHost});
  State* state = state_.get();
  // httplib calls this setup inside the SSLServer constructor, so capturing options and
  // certificate by reference is enough.
  state_->server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
    if (!pki::use_certificate(context, certificate)) return false;
    // Below TLS 1.2, security level 0 lets OpenSSL negotiate the old protocols and their ciphers.
    if (options.min_tls_version < TLS1_2_VERSION) {
      SSL_CTX_set_security_level(&context, 0);
      SSL_CTX_set_cipher_list(&context, "DEFAULT:@SECLEVEL=0");
    }
    SSL_CTX_set_min_proto_version(&context, options.min_tls_version);
    SSL_CTX_set_max_proto_version(&context, options.max_tls_version);
    SSL_CTX_set_alpn_select_cb(
        &context,
        [](SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* in,
           unsigned in_length, void* arg) {
          auto* self = static_cast<State*>(arg);
          std::vector<std::string> offered;
          // Walks the length-prefixed list and stops at an entry that runs past the end. For
          // 2,h2,8,http/1.1 (12 bytes) it reads h2 at 0 and http/1.1 at 3, then ends at 12.
          for (unsigned at = 0; at < in_length && at + 1 + in[at] <= in_length; at += 1u + in[at])
            offered.emplace_back(reinterpret_cast<const char*>(in + at + 1), in[at]);
          {
            std::lock_guard lock(self->mutex);
            self->alpn_offers.push_back(offered);
          }
          static const unsigned char kHttp11[] = "\x08http/1.1";
          unsigned char* selected = nullptr;
          // When the client did not offer http/1.1, NOACK lets the handshake go on without ALPN
          // instead of failing.
          if (SSL_select_next_proto(&selected, out_length, kHttp11, sizeof kHttp11 - 1, in, in_length) !=
              OPENSSL_NPN_NEGOTIATED)
            return SSL_TLSEXT_ERR_NOACK;
          *out = selected;
          return SSL_TLSEXT_ERR_OK;
        },
        state);
    return true;
  });
  if (!state_->server->is_valid()) throw std::runtime_error("test server: TLS setup failed");
  state_->server->set_keep_alive_timeout(1);
  // Replies go out at once instead of waiting for the client's delayed acknowledgement.
  state_->server->set_tcp_nodelay(true);
  // Captures the raw State pointer; the destructor joins the server thread before state_ can go
  // away.
  auto dispatch = [state](const httplib::Request& in, httplib::Response& out) { state->handle(in, out); };
  state_->server->Get(".*", dispatch);
  state_->server->Post(".*", dispatch);
  state_->server->Put(".*", dispatch);
  state_->server->Delete(".*", dispatch);
  const int port = state_->server->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("test server: no port");
  port_ = static_cast<std::uint16_t>(port);
  // The constructor then spins until the server is listening, so a test can connect as soon as it
  // returns.
  state_->thread = std::thread([state] { state->server->listen_after_bind(); });
  while (!state_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stalled providers are woken before stop(), since a thread waiting in wait_for_stop would
// otherwise keep join from returning.
HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->released.notify_all();
  state_->server->stop();
  state_->thread.join();
}

void HttpsServer::route(const std::string& method, const std::string& path, HttpHandler handler) {
  std::lock_guard lock(state_->mutex);
  // A second route for the same method and path replaces the first.
  state_->routes[{method, path}] = std::move(handler);
}

void HttpsServer::serve(const std::string& path, HttpReply reply) {
  // Only GET, and every request gets a copy of the same reply.
  route("GET", path, [reply = std::move(reply)](const HttpRequest&) { return reply; });
}

std::vector<HttpRequest> HttpsServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<std::vector<std::string>> HttpsServer::alpn_offers() const {
  std::lock_guard lock(state_->mutex);
  return state_->alpn_offers;
}

ServiceConfig HttpsServer::service_config() const { return test_service_config(port_, test_ca().cert_pem()); }

std::string connect_to_port(std::uint16_t port) {
  const std::string target = ":443:127.0.0.1:" + std::to_string(port);
  return std::string(kTestDownloadHost) + target + "," + kTestApiHost + target;
}

// Starts from the compiled configuration and overrides only the hosts, the two launcher paths, the
// trusted roots and the connection mapping.
ServiceConfig test_service_config(std::uint16_t port, const std::string& roots_pem) {
  ServiceConfig service = compiled_service_config();
  service.download_host = kTestDownloadHost;
  service.api_host = kTestApiHost;
  service.status_path = "/launcher/status";
  service.session_path = "/launcher/session";
  service.roots_pem = roots_pem;
  service.connect_to = connect_to_port(port);
  return service;
}

}  // namespace ew::test
