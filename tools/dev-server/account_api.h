#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace ew::dev {

// One development account.
struct Account {
  std::string name;
  std::string email;  // empty: the account has no address yet
  std::string password;
  bool banned = false;
};

// The development accounts of an accounts file: {"accounts": [{"name", "email", "password",
// "banned"}...]}, names 2 to 16 letters or digits starting with a letter, passwords of at least 8
// characters, names and addresses unique regardless of case. Why the file is refused otherwise.
Result<std::vector<Account>, std::string> parse_accounts(const nlohmann::json& file);

// An answer of the account API: HTTP status and the JSON envelope ({"ok": true, ...} or
// {"ok": false, "error": word}).
struct ApiReply {
  int status = 200;
  nlohmann::json body;
};

// The account API of the development servers: accounts in memory, sessions as random tokens.
// Each request takes the parsed JSON body; anything but an object with the expected strings is
// answered 400 "request". Safe to call from several threads.
class AccountApi {
 public:
  explicit AccountApi(std::vector<Account> accounts);

  // {"name", "password"}: "name" is an account name or address, both compared without case.
  ApiReply sign_in(const nlohmann::json& request);
  // {"session"}: the account of a live session.
  ApiReply session(const nlohmann::json& request);
  // {"session", "password", "email"}: gives the account a new address.
  ApiReply set_email(const nlohmann::json& request);
  // {"session"}: ends the session; always succeeds.
  ApiReply logout(const nlohmann::json& request);
  // The status request: any JSON tells the launcher that the service is up.
  static ApiReply status();

 private:
  Account* account_of_session(const std::string& session);
  Account* find_by_name_or_email(const std::string& login);

  std::mutex mutex_;
  std::vector<Account> accounts_;
  std::map<std::string, std::size_t> sessions_;  // token -> index into accounts_
};

}  // namespace ew::dev
