/*
 * Works out the account status the page shows. fetch_status copies the stored session under a
 * brief lock and then takes one of two network paths: with no session, a GET of the status path
 * only tells signed out from offline; with one, the session is POSTed and the answer is written
 * into the record and saved. The lock is taken again only after the network call returns, so a
 * command such as logout can change the record meanwhile.
 */
#include "account/account_check.h"

#include <chrono>
#include <string>

#include "core/config_file.h"
#include "core/home.h"
#include "core/json_document.h"
#include "net/get_bytes.h"

namespace ew {
namespace {

constexpr FetchLimits kStatusLimits{std::chrono::seconds(10), 4096};

// Built fresh per call; "offline" appears only when true, so a reachable host yields exactly
// {"state": "signin"}.
nlohmann::json signed_out(bool offline) {
  nlohmann::json status = {{"state", "signin"}};
  if (offline) status["offline"] = true;
  return status;
}

// No session stored: only whether the account API host answers with JSON matters.
Result<nlohmann::json, ErrorWord> check_reachable(const ServiceConfig& service) {
  auto body = get_bytes(service, "https://" + service.api_host + service.status_path, kStatusLimits);
  if (body) {
    // A body that is not JSON becomes an Other error, which net_error_word logs and turns into
    // "error".
    const auto parsed = parse_json_document(*body);
    if (parsed) return signed_out(false);
    return fail(net_error_word(NetError::other(parsed.error())));
  }
  if (body.error().kind == NetError::Kind::offline) return signed_out(true);
  return fail(net_error_word(body.error()));
}

Result<nlohmann::json, ErrorWord> check_session(AppState& app, const ServiceConfig& service,
                                                const std::string& session) {
  const auto answer = post_json(service, service.session_path, {{"session", session}});
  if (answer) return apply_account_answer(app, *answer);
  const auto& error = answer.error();
  // The record is read again rather than trusting the session passed in: if it was cleared during
  // the request, the page is told to sign in instead of being shown offline.
  if (error.kind == NetError::Kind::offline) {
    log_line("api unreachable: " + error.text);
    auto config = app.lock();
    if (config->session.empty()) return signed_out(true);
    return nlohmann::json{{"state", "offline"}, {"name", config->name}};
  }
  // A 401 means the account API refused the session: it is dropped and saved, so the next check
  // takes the no-session path.
  if (error.kind == NetError::Kind::http && error.status == 401) {
    auto config = app.lock();
    config->session.clear();
    save_state(config);
    return signed_out(false);
  }
  return fail(net_error_word(error));
}

}  // namespace

Result<nlohmann::json, ErrorWord> fetch_status(AppState& app, const ServiceConfig& service) {
  // The guard is a temporary, so the lock is released at the end of this statement, before any
  // request is sent.
  const std::string session = app.lock()->session;
  if (session.empty()) return check_reachable(service);
  return check_session(app, service, session);
}

nlohmann::json apply_account_answer(AppState& app, const nlohmann::json& answer) {
  auto config = app.lock();
  // Only string fields are taken; a missing or non-string field keeps the stored value. Example:
  // {"ok": true, "name": "Ember#1234"} updates the name, leaves session and e-mail alone, and
  // answers {"state": "open", "name": "Ember#1234"}.
  if (const auto name = answer.find("name"); name != answer.end() && name->is_string())
    config->name = name->get<std::string>();
  if (const auto email = answer.find("email"); email != answer.end() && email->is_string()) {
    config->email = email->get<std::string>();
    config->email_known = true;
  }
  if (const auto session = answer.find("session"); session != answer.end() && session->is_string())
    config->session = session->get<std::string>();
  const auto state = answer.find("state");
  nlohmann::json status = {
      {"state", state != answer.end() && state->is_string() ? state->get<std::string>() : "open"},
      {"name", config->name}};
  save_state(config);
  return status;
}

}  // namespace ew
