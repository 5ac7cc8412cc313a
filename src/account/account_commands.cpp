/*
 * Carries out the account page commands against the account API. Each reads what it needs from the
 * record under a short lock, sends its request with no lock held, then writes the answer back
 * under a new lock and saves. logout reverses that order, so the local sign-out stands whatever
 * the network does.
 */
#include "account/account_commands.h"

#include <string>

#include "account/account_check.h"
#include "account/api_client.h"
#include "core/config_file.h"
#include "core/white_space.h"

namespace ew {

Answer sign_in(CommandContext& context, const nlohmann::json& args) {
  const nlohmann::json body = {
      {"name", std::string(trim_white_space(args["name"].get_ref<const std::string&>()))},
      {"password", args["password"]}};
  const auto answer = post_json(context.service, "/launcher/signin", body);
  if (!answer) return Answer::reject(net_error_word(answer.error()));
  return Answer::resolve(apply_account_answer(context.app, *answer));
}

Answer set_email(CommandContext& context, const nlohmann::json& args) {
  // Copied out so that the lock is released before the request.
  const std::string session = context.app.lock()->session;
  const nlohmann::json body = {
      {"session", session},
      {"password", args["password"]},
      {"email", std::string(trim_white_space(args["email"].get_ref<const std::string&>()))}};
  const auto answer = post_json(context.service, "/launcher/email", body);
  if (!answer) return Answer::reject(net_error_word(answer.error()));

  auto config = context.app.lock();
  if (const auto email = answer->find("email"); email != answer->end() && email->is_string()) {
    config->email = email->get<std::string>();
    config->email_known = true;
  }
  // Set after any successful answer, even one without an e-mail, whose reply then carries the
  // e-mail stored before.
  config->email_asked = true;
  save_state(config);
  return Answer::resolve({{"email", config->email}});
}

Answer logout(CommandContext& context, const nlohmann::json&) {
  std::string session;
  {
    auto config = context.app.lock();
    // Swapping moves the session out and leaves the record's session empty, so the request below
    // still has it.
    session.swap(config->session);
    config->name.clear();
    config->email.clear();
    config->email_known = false;
    config->email_asked = false;
    save_state(config);
  }
  // Signed out and saved already: the account API's answer, or its failure, changes nothing.
  if (!session.empty())
    static_cast<void>(post_json(context.service, "/launcher/logout", {{"session", session}}));
  return Answer::resolve(nullptr);
}

Answer refresh(CommandContext& context, const nlohmann::json&) {
  auto status = fetch_status(context.app, context.service);
  if (!status) return Answer::reject(status.error());
  return Answer::resolve(std::move(status).value());
}

}  // namespace ew
