#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/service_config.h"
#include "net/net_error.h"
#include "platform/result.h"

namespace ew {

// The whole-request time-out and largest accepted body of one fetch.
struct FetchLimits {
  std::chrono::milliseconds timeout;
  std::size_t max_len;
};

// Fetches a URL with the caller's limits; the body's bytes as sent, or the failure.
Result<std::string, NetError> get_bytes(const ServiceConfig& service, std::string_view url,
                                        FetchLimits limits);

}  // namespace ew
