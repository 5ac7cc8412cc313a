/*
 * Three loopback peers for transport tests. Each binds a port the kernel picks and runs an accept
 * thread until it is destroyed. Every destructor first shuts the listener down so the blocked
 * accept fails and its loop returns. It then joins that thread and closes the descriptors it kept.
 * ConnectProxy adds one tunnel thread per client, while RawTlsPeer serves its clients one after
 * another on the accept thread.
 */
#include "support/tcp_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for the POSIX calls, which <csignal> lacks
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "pki/server_certificate.h"
#include "support/https_server.h"
#include "support/test_pki.h"

namespace ew::test {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listening socket on 127.0.0.1 and a free port.
int listen_on_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopback(0);
  socklen_t length = sizeof address;
  // getsockname reads back the port that bind picked.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("test socket: cannot listen");
  port = ntohs(address.sin_port);
  return fd;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto address = loopback(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Closing the listener alone does not wake a thread blocked in accept(); shutdown does.
void stop_listening(int listener) { ::shutdown(listener, SHUT_RDWR); }

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // With MSG_NOSIGNAL, a send to a closed peer returns an error instead of raising SIGPIPE. A
    // zero or negative result returns false, and a short send continues where it stopped.
    const auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
  char buffer[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  // poll waits with no timeout. A recv of 0 (a side closed), a recv error or a failed forward ends
  // the relay in both directions, as does a shutdown that wakes poll.
  while (::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const auto got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (got <= 0 || !send_all(fds[1 - i].fd, buffer, static_cast<std::size_t>(got))) return;
    }
  }
}

}  // namespace

SilentServer::SilentServer() : listener_(listen_on_loopback(port_)) {
  thread_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      ++accepted_;
      std::lock_guard lock(mutex_);
      // Accepted sockets are kept open and never read, so the client sees a connection that stays
      // silent.
      connections_.push_back(fd);
    }
  });
}

SilentServer::~SilentServer() {
  stop_listening(listener_);
  // After the join no thread touches connections_, so it is read without the lock.
  thread_.join();
  ::close(listener_);
  for (const int fd : connections_) ::close(fd);
}

ConnectProxy::ConnectProxy(std::uint16_t upstream_port)
    : upstream_port_(upstream_port), listener_(listen_on_loopback(port_)) {
  thread_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      sockets_.push_back(fd);
      // Tunnel threads also grow sockets_, hence the lock. The client socket goes in first so the
      // destructor can shut it down.
      tunnels_.emplace_back([this, fd] { tunnel(fd); });
    }
  });
}

// The order matters. Joining the accept thread stops tunnels_ from growing. Shutting every socket
// wakes tunnels blocked in recv or poll. Descriptors are closed only after the tunnels are joined,
// so none is reused while a tunnel still holds it.
ConnectProxy::~ConnectProxy() {
  stop_listening(listener_);
  thread_.join();
  {
    std::lock_guard lock(mutex_);
    for (const int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& tunnel : tunnels_) tunnel.join();
  ::close(listener_);
  for (const int fd : sockets_) ::close(fd);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::tunnel(int client) {
  std::string head;
  char byte = 0;
  // The head is read one byte at a time, so nothing past the blank line is taken off the socket
  // and bytes sent right after the CONNECT stay for relay. A head over 8192 bytes with no blank
  // line is parsed as it stands.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
    if (::recv(client, &byte, 1, 0) != 1) return;
    head += byte;
  }
  // For "CONNECT example:443 HTTP/1.1" the target between the two spaces is "example:443".
  const auto first_space = head.find(' ');
  const auto second_space = head.find(' ', first_space + 1);
  if (!head.starts_with("CONNECT ") || second_space == std::string::npos) {
    static constexpr char kRefused[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    send_all(client, kRefused, sizeof kRefused - 1);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The target is recorded before the upstream connect, so a 502 still leaves it in targets().
    targets_.push_back(head.substr(first_space + 1, second_space - first_space - 1));
  }
  const int upstream = connect_loopback(upstream_port_);
  if (upstream < 0) {
    static constexpr char kBadGateway[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    send_all(client, kBadGateway, sizeof kBadGateway - 1);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    sockets_.push_back(upstream);
  }
  static constexpr char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  // Relaying starts only after the whole 200 reply has gone out.
  if (send_all(client, kEstablished, sizeof kEstablished - 1)) relay(client, upstream);
  ::shutdown(client, SHUT_RDWR);
  ::shutdown(upstream, SHUT_RDWR);
}

RawTlsPeer::RawTlsPeer(std::string answer)
    : answer_(std::move(answer)), listener_(listen_on_loopback(port_)) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  context_.reset(context, [](void* pointer) { SSL_CTX_free(static_cast<SSL_CTX*>(pointer)); });
  if (context == nullptr ||
      !pki::use_certificate(*context, test_ca().issue({kTestDownloadHost, kTestApiHost})))
    throw std::runtime_error("raw TLS peer: TLS setup failed");
  thread_ = std::thread([this] {
    // OpenSSL writes with write(2): a client that has gone must not end the test with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // This blocks SIGPIPE only in this thread's signal mask.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      serve_one(fd);
      ::close(fd);
    }
  });
}

RawTlsPeer::~RawTlsPeer() {
  stop_listening(listener_);
  thread_.join();
  ::close(listener_);
}

void RawTlsPeer::serve_one(int fd) {
  const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(static_cast<SSL_CTX*>(context_.get())),
                                                      SSL_free);
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) return;
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // A request is counted only once a whole head up to the blank line has arrived. Bytes past it
  // are ignored, and one request is served per connection.
  ++requests_;
  std::string_view rest = answer_;
  while (!rest.empty()) {
    const int sent =
        SSL_write(ssl.get(), rest.data(), static_cast<int>(std::min<std::size_t>(rest.size(), 16384)));
    if (sent <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  // This sends close_notify without waiting for the client's; the caller then closes the socket.
  SSL_shutdown(ssl.get());
}

}  // namespace ew::test
