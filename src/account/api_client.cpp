/*
 * Sends JSON requests to the account API and turns their outcomes into errors and page words.
 * post_json builds an HTTP client and URL, streams the reply into a size-capped buffer, maps each
 * way the transfer can end to a NetError, and accepts only a JSON answer whose "ok" is true.
 * net_error_word reduces any NetError to the short word a command rejects with.
 */
#include "account/api_client.h"

#include <chrono>
#include <optional>

#include "core/home.h"
#include "core/json_document.h"
#include "core/json_str.h"
#include "net/http_client.h"
#include "net/http_sink.h"

namespace ew {
namespace {

constexpr std::chrono::seconds kTimeout{20};
constexpr std::size_t kMaxAnswer = 8192;

// Any status of 500 or above counts, as does 404.
bool is_unavailable(std::uint16_t status) { return status == 404 || status >= 500; }

}  // namespace

Result<nlohmann::json, NetError> post_json(const ServiceConfig& service, std::string_view path,
                                           const nlohmann::json& body) {
  auto client = build_http_client(service, kTimeout);
  if (!client) return fail(NetError::other(client.error()));
  const auto url = parse_url("https://" + service.api_host + std::string(path));
  if (!url) return fail(NetError::other(url.error()));

  // Stops reading as soon as the answer cannot fit any more.
  BufferSink sink(kMaxAnswer, [](std::uint16_t status) { return !is_unavailable(status); });
  // The sink's predicate refuses a 404 or 5xx status, so such a reply ends as refused without its
  // body being read.
  const auto end = sink.outcome(client->post_json(*url, body.dump(), sink));
  using Kind = TransferOutcome::Kind;
  switch (end.kind) {
    case Kind::complete: break;
    case Kind::refused: return fail(NetError::http(end.status, "unavailable"));
    case Kind::too_big: return fail(NetError::other("answer too big"));
    case Kind::write_failed: return fail(NetError::other(end.write_error.message()));
    case Kind::broken: return fail(net_error_from_client(end.failure));
  }

  auto parsed = parse_json_document(sink.body());
  if (!parsed) return fail(NetError::other(parsed.error()));
  const auto& value = *parsed;
  // The HTTP status does not decide success: a 200 whose body lacks "ok": true still fails, as
  // Http with that status and the body's "error" text.
  if (value.is_object() && value.contains("ok") && value["ok"].is_boolean() && value["ok"].get<bool>())
    return std::move(parsed).value();
  return fail(NetError::http(end.status, json_str(value, "error")));
}

ErrorWord net_error_word(const NetError& error) {
  if (error.kind == NetError::Kind::offline) return "offline";
  if (error.kind == NetError::Kind::http) {
    if (error.status == 429) return "rate";
    if (is_unavailable(error.status)) return "unavailable";
    // Example: a 401 answer with {"ok": false, "error": "wrong"} reaches the page as "wrong"; with
    // empty text it falls through to the logged "error".
    if (!error.text.empty()) return error.text;
  }
  log_line(net_error_text(error));
  return "error";
}

}  // namespace ew
