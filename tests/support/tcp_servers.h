#pragma once

// Raw socket peers for transport tests, on 127.0.0.1 (a free port each).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ew::test {

// Accepts connections and never sends or closes anything until destroyed: a server that is
// reached but does not answer. Counts the connections it accepted.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  std::uint16_t port_ = 0;  // before listener_: set while the listener is made
  int listener_ = -1;
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::thread thread_;
};

// A minimal HTTP proxy that only speaks CONNECT: it records each CONNECT target ("host:port") and
// tunnels every one of them to 127.0.0.1:upstream_port, whatever the target names.
class ConnectProxy {
 public:
  explicit ConnectProxy(std::uint16_t upstream_port);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT", for HTTPS_PROXY and the like.
  std::string url() const;
  std::vector<std::string> targets() const;

 private:
  void tunnel(int client);

  std::uint16_t upstream_port_;
  std::uint16_t port_ = 0;  // before listener_: set while the listener is made
  int listener_ = -1;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<int> sockets_;
  std::vector<std::thread> tunnels_;
  std::thread thread_;
};

// Speaks TLS with a certificate from test_ca() for the test hosts, reads each request's head,
// sends `answer` byte for byte whatever it holds, and closes the connection: an HTTPS peer whose
// answer may be malformed in any way. Counts the request heads it read.
class RawTlsPeer {
 public:
  explicit RawTlsPeer(std::string answer);
  ~RawTlsPeer();
  RawTlsPeer(const RawTlsPeer&) = delete;
  RawTlsPeer& operator=(const RawTlsPeer&) = delete;

  std::uint16_t port() const { return port_; }
  int requests() const { return requests_.load(); }

 private:
  void serve_one(int fd);

  std::string answer_;
  std::uint16_t port_ = 0;  // before listener_: set while the listener is made
  int listener_ = -1;
  std::atomic<int> requests_{0};
  std::shared_ptr<void> context_;  // the SSL_CTX
  std::thread thread_;
};

}  // namespace ew::test
