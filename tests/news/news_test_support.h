#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "news/news_cache.h"
#include "support/https_server.h"

namespace ew::test {

inline const std::string kDownload = std::string("https://") + kTestDownloadHost;

// A picture body the launcher accepts as PNG: the signature, then a tag that tells bodies apart.
inline std::string png_body(const std::string& tag) { return std::string("\x89PNG\r\n\x1A\n", 8) + tag; }

// A port on 127.0.0.1 that nothing listens on.
inline std::uint16_t closed_port() {
  HttpsServer server;
  return server.port();
}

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
