#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/service_config.h"
#include "platform/result.h"

namespace ew {

// A URL parsed the way the transport fetches it (scheme and host lower-cased, default port dropped).
struct Url {
  std::string text;  // the normalised URL
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string user;
  std::optional<std::string> password;
};

Result<Url, std::string> parse_url(std::string_view text);

// An https URL on the download host, without a port other than 443 and without user or password.
bool is_download_url(const ServiceConfig& service, std::string_view text);

}  // namespace ew
