/*
 * Fetches a URL's whole body into a string through a client built for this one request. A stop the
 * sinks ask for comes back as no client failure, so the sinks record why they stopped, and those
 * reasons are checked after any client failure.
 */
#include "core/get_bytes.h"

#include <string>

#include "core/http_client.h"

namespace ew {

Result<std::string, NetError> get_bytes(const ServiceConfig& service, std::string_view url,
                                        FetchLimits limits) {
  auto client = build_http_client(service, limits.timeout);
  if (!client) return fail(NetError::other(client.error()));
  const auto parsed = parse_url(url);
  if (!parsed) return fail(NetError::other(parsed.error()));

  std::optional<std::uint16_t> refused_status;
  bool too_big = false;
  std::string body;
  const auto failure = client->get(
      *parsed,
      [&](std::uint16_t status) {
        if (status >= 200 && status <= 299) return true;
        refused_status = status;
        return false;
      },
      [&](std::string_view chunk) {
        // A body of exactly max_len bytes is kept; one byte more stops the transfer.
        if (body.size() + chunk.size() > limits.max_len) {
          too_big = true;
          return false;
        }
        body.append(chunk);
        return true;
      });
  if (failure) return fail(net_error_from_client(*failure));
  if (refused_status) return fail(NetError::http(*refused_status, ""));
  if (too_big) return fail(NetError::other("too big"));
  return body;
}

}  // namespace ew
