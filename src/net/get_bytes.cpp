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
  const auto failure = client->get(*parsed, sink);
  if (failure) return fail(net_error_from_client(*failure));
  if (sink.refused()) return fail(NetError::http(sink.status(), ""));
  if (sink.too_big()) return fail(NetError::other("too big"));
  return std::move(sink.body());
}

}  // namespace ew
