/*
 * Runs one GET with a newly built HTTPS client into an in-memory BufferSink, then maps how it
 * ended onto a NetError. Build and URL failures become other errors, a refused status becomes an
 * http error, and a broken transfer goes through net_error_from_client.
 */
#include "net/get_bytes.h"

#include <string>

#include "net/http_client.h"
#include "net/http_sink.h"

namespace ew {

Result<std::string, NetError> get_bytes(const ServiceConfig& service, std::string_view url,
                                        FetchLimits limits) {
  auto client = build_http_client(service, limits.timeout);
  if (!client) return fail(NetError::other(client.error()));
  const auto parsed = parse_url(url);
  if (!parsed) return fail(NetError::other(parsed.error()));

  BufferSink sink(limits.max_len);
  // outcome keeps the sink's own stop and counts the client's failure only when the sink stopped
  // nothing.
  const auto end = sink.outcome(client->get(*parsed, sink));
  using Kind = TransferOutcome::Kind;
  switch (end.kind) {
    case Kind::complete: return std::move(sink.body());
    // Refused means the status failed is_success_status, so any status outside 200 to 299.
    case Kind::refused: return fail(NetError::http(end.status, ""));
    case Kind::too_big: return fail(NetError::other("too big"));
    case Kind::write_failed: return fail(NetError::other(end.write_error.message()));
    // Broken falls through to the mapping below the switch.
    case Kind::broken: break;
  }
  return fail(net_error_from_client(end.failure));
}

}  // namespace ew
