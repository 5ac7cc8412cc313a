#pragma once

#include <string>

namespace ew {

// The proxy for https requests and the hosts that bypass it, as the environment gives them.
struct ProxySettings {
  std::string proxy;     // empty: connect directly
  std::string no_proxy;  // curl's no-proxy list; empty: no host bypasses the proxy
  bool operator==(const ProxySettings&) const = default;
};

// HTTPS_PROXY (else https_proxy), falling back to ALL_PROXY (else all_proxy); NO_PROXY (else
// no_proxy). No proxy at all when REQUEST_METHOD is set: under CGI part of the environment comes
// from the request's headers. Empty variables count as unset.
ProxySettings proxy_from_environment();

}  // namespace ew
