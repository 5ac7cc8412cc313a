#pragma once

#include <nlohmann/json.hpp>

#include "account/api_client.h"
#include "core/app_state.h"
#include "core/service_config.h"
#include "platform/result.h"

namespace ew {

// The account check: with no stored session, whether the account API host can be reached
// ({"state": "signin"}, with "offline": true when it cannot); with a session, the account API's
// verdict on it: its answer taken in, {"state": "offline", "name"} when unreachable, or
// {"state": "signin"} after a 401 cleared the session. Any other failure is its ErrorWord.
// Sends exactly one request; the lock is never held while it runs.
Result<nlohmann::json, ErrorWord> fetch_status(AppState& app, const ServiceConfig& service);

// Stores the name, e-mail address and session of a successful account API answer, saves the record
// and answers {"state": the answer's state or "open", "name": the stored name}.
nlohmann::json apply_account_answer(AppState& app, const nlohmann::json& answer);

}  // namespace ew
