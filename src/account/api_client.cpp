#include "account/api_client.h"

#include <chrono>
#include <optional>

#include "core/home.h"
#include "core/http_client.h"
#include "core/json_document.h"
#include "core/json_str.h"

namespace ew {
namespace {

constexpr std::chrono::seconds kTimeout{20};
constexpr std::size_t kMaxAnswer = 8192;

bool is_unavailable(std::uint16_t status) { return status == 404 || status >= 500; }

}  // namespace

Result<nlohmann::json, NetError> post_json(const ServiceConfig& service, std::string_view path,
                                           const nlohmann::json& body) {
  auto client = build_http_client(service, kTimeout);
  if (!client) return fail(NetError::other(client.error()));
  const auto url = parse_url("https://" + service.api_host + std::string(path));
  if (!url) return fail(NetError::other(url.error()));

  std::uint16_t status = 0;
  bool too_big = false;
  std::string answer;
  const auto failure = client->post_json(
      *url, body.dump(),
      [&](std::uint16_t got) {
        status = got;
        return !is_unavailable(got);
      },
      [&](std::string_view chunk) {
        // Stops reading as soon as the answer cannot fit any more.
        if (answer.size() + chunk.size() > kMaxAnswer) {
          too_big = true;
          return false;
        }
        answer.append(chunk);
        return true;
      });
  if (failure) return fail(net_error_from_client(*failure));
  if (is_unavailable(status)) return fail(NetError::http(status, "unavailable"));
  if (too_big) return fail(NetError::other("answer too big"));

  auto parsed = parse_json_document(answer);
  if (!parsed) return fail(NetError::other(parsed.error()));
  const auto& value = *parsed;
  if (value.is_object() && value.contains("ok") && value["ok"].is_boolean() && value["ok"].get<bool>())
    return std::move(parsed).value();
  return fail(NetError::http(status, json_str(value, "error")));
}

ErrorWord net_error_word(const NetError& error) {
  if (error.kind == NetError::Kind::offline) return "offline";
  if (error.kind == NetError::Kind::http) {
    if (error.status == 429) return "rate";
    if (is_unavailable(error.status)) return "unavailable";
    if (!error.text.empty()) return error.text;
  }
  log_line(net_error_text(error));
  return "error";
}

}  // namespace ew
