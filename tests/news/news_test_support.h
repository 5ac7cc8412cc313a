#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "news/news_cache.h"
#include "support/https_server.h"

namespace ew::test {

inline const std::string kDownload = std::string("https://") + kTestDownloadHost;

// The rules that only compare addresses with the download host need nothing else.
inline ServiceConfig service_with_download_host_only() {
  ServiceConfig service;
  service.download_host = kTestDownloadHost;
  return service;
}

// A picture body the launcher accepts as PNG: the signature, then a tag that tells bodies apart.
inline std::string png_body(const std::string& tag) { return std::string("\x89PNG\r\n\x1A\n", 8) + tag; }

// A port on 127.0.0.1 that refuses connections while this lives: bound, never listening, so no
// other test can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (fd_ < 0 || ::bind(fd_, raw, length) != 0 || ::getsockname(fd_, raw, &length) != 0) {
      throw std::runtime_error("no loopback port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Waits for a background writer: the cache file once it holds a whole document.
inline std::optional<nlohmann::json> wait_for_cached(const std::string& name,
                                                     std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto cached = read_cached_json(name)) return cached;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace ew::test
