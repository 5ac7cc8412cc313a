/*
 * Holds the development accounts in memory and answers the launcher's account requests.
 * parse_accounts checks an accounts file and builds the list that AccountApi is constructed from.
 * Each request method first pulls its required strings from the JSON body with strings() and
 * answers 400 when any is missing, then takes mutex_ for the lookup and any change. sign_in stores
 * a random hex token that maps to the account's index in accounts_. session, set_email and logout
 * find the session by that token.
 */
#include "dev-server/account_api.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

namespace ew::dev {
namespace {

using nlohmann::json;

constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxEmail = 254;
constexpr std::size_t kTokenBytes = 32;

// Lowers ASCII letters byte by byte; names and addresses are matched without case through this, so
// "Ash" and "ASH" count as one name.
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool same_text(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// 2 to 16 ASCII letters or digits, the first a letter.
bool valid_name(const std::string& name) {
  // Example: "a1" passes; "1a" fails on its first character and "a" fails on its length.
  if (name.size() < 2 || name.size() > 16 || std::isalpha(static_cast<unsigned char>(name[0])) == 0)
    return false;
  return std::ranges::all_of(name, [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Printable ASCII without blanks, one '@' with text before it and a dotted domain after it.
bool valid_email(const std::string& email) {
  if (email.empty() || email.size() > kMaxEmail) return false;
  if (!std::ranges::all_of(email, [](unsigned char c) { return c > ' ' && c < 0x7f; })) {
    return false;
  }
  const auto at = email.find('@');
  // Rejects a missing '@', a leading '@' and a second '@', so "a@b@c" fails.
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
  const std::string domain = email.substr(at + 1);
  const auto dot = domain.find('.');
  return dot != std::string::npos && dot != 0 && domain.back() != '.';
}

std::string random_token() {
  unsigned char bytes[kTokenBytes];
  // An empty token means no random bytes could be had, and sign_in answers 503 on it. Otherwise
  // each of the 32 bytes becomes two lowercase hex digits, 64 characters in all.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0xf];
  }
  return token;
}

// The string members `keys` of an object request, or none when one is missing or not a string.
std::optional<std::vector<std::string>> strings(const json& request,
                                                std::initializer_list<const char*> keys) {
  // Non-objects yield none, and so does any missing or non-string member; the values come back in
  // the order of keys.
  if (!request.is_object()) return std::nullopt;
  std::vector<std::string> values;
  for (const char* key : keys) {
    const auto found = request.find(key);
    if (found == request.end() || !found->is_string()) return std::nullopt;
    values.push_back(found->get<std::string>());
  }
  return values;
}

ApiReply refuse(int status, const char* word) { return {status, {{"ok", false}, {"error", word}}}; }

ApiReply bad_request() { return refuse(400, "request"); }

}  // namespace

Result<std::vector<Account>, std::string> parse_accounts(const json& file) {
  if (!file.is_object() || !file.contains("accounts") || !file["accounts"].is_array()) {
    return fail(std::string("no \"accounts\" array"));
  }
  std::vector<Account> accounts;
  std::set<std::string> names;
  std::set<std::string> emails;
  for (const auto& entry : file["accounts"]) {
    const auto fields = strings(entry, {"name", "email", "password"});
    // email and password must be present as strings even where the address is left empty.
    if (!fields) return fail("an account needs the strings name, email and password: " + entry.dump());
    const auto banned = entry.find("banned");
    if (banned != entry.end() && !banned->is_boolean())
      return fail("\"banned\" is true or false: " + entry.dump());
    // banned is false when the member is absent.
    Account account{(*fields)[0], (*fields)[1], (*fields)[2], banned != entry.end() && banned->get<bool>()};
    if (!valid_name(account.name)) return fail("bad account name: " + account.name);
    // An empty address is allowed and skips both the format check and the uniqueness set.
    if (!account.email.empty() && !valid_email(account.email)) return fail("bad address: " + account.email);
    if (account.password.size() < kMinPassword) return fail("password too short for " + account.name);
    // The sets hold lowered names and addresses, so duplicates that differ only in case are
    // refused.
    if (!names.insert(lower(account.name)).second) return fail("name used twice: " + account.name);
    if (!account.email.empty() && !emails.insert(lower(account.email)).second) {
      return fail("address used twice: " + account.email);
    }
    accounts.push_back(std::move(account));
  }
  return accounts;
}

AccountApi::AccountApi(std::vector<Account> accounts) : accounts_(std::move(accounts)) {}

Account* AccountApi::account_of_session(const std::string& session) {
  const auto found = sessions_.find(session);
  // The pointer stays valid because no method of the class adds or removes accounts after
  // construction; callers hold mutex_.
  return found == sessions_.end() ? nullptr : &accounts_[found->second];
}

Account* AccountApi::find_by_name_or_email(const std::string& login) {
  // A login with '@' is matched against addresses only, and any other login against names only;
  // the first match wins.
  const bool by_email = login.find('@') != std::string::npos;
  for (auto& account : accounts_) {
    if (same_text(by_email ? account.email : account.name, login)) return &account;
  }
  return nullptr;
}

ApiReply AccountApi::sign_in(const json& request) {
  const auto fields = strings(request, {"name", "password"});
  if (!fields) return bad_request();
  const std::string& login = (*fields)[0];
  const std::string& password = (*fields)[1];
  // The format checks run before the lock; an address login skips the name check.
  if (login.find('@') == std::string::npos && !valid_name(login)) return refuse(400, "name");
  if (password.size() < kMinPassword) return refuse(400, "password");

  std::lock_guard lock(mutex_);
  Account* account = find_by_name_or_email(login);
  // An unknown login and a wrong password get the same 401 "wrong" reply; a ban is reported only
  // once the password has matched.
  if (account == nullptr || account->password != password) return refuse(401, "wrong");
  if (account->banned) return refuse(403, "banned");
  const std::string token = random_token();
  if (token.empty()) return refuse(503, "unavailable");
  // The session maps to the account's index, taken from the pointer's offset in accounts_. Each
  // sign-in adds a new token, so one account can hold several sessions at once.
  sessions_[token] = static_cast<std::size_t>(account - accounts_.data());
  return {200,
          {{"ok", true},
           {"state", "open"},
           {"name", account->name},
           {"email", account->email},
           {"session", token}}};
}

ApiReply AccountApi::session(const json& request) {
  const auto fields = strings(request, {"session"});
  if (!fields) return bad_request();
  std::lock_guard lock(mutex_);
  const Account* account = account_of_session((*fields)[0]);
  if (account == nullptr) return refuse(401, "session");
  return {200, {{"ok", true}, {"state", "open"}, {"name", account->name}, {"email", account->email}}};
}

ApiReply AccountApi::set_email(const json& request) {
  const auto fields = strings(request, {"session", "password", "email"});
  if (!fields) return bad_request();
  const std::string& session = (*fields)[0];
  const std::string& password = (*fields)[1];
  const std::string& email = (*fields)[2];
  std::lock_guard lock(mutex_);
  Account* account = account_of_session(session);
  if (account == nullptr) return refuse(401, "session");
  // The session is checked before the password, so a stale token gives 401 whatever the password
  // is.
  if (password.size() < kMinPassword) return refuse(400, "password");
  if (account->password != password) return refuse(403, "wrong");
  if (!valid_email(email)) return refuse(400, "email");
  // The account itself is skipped, so setting its own address again in other case succeeds.
  // Accounts with no address never match, because the new address was already validated as
  // non-empty.
  const bool taken = std::ranges::any_of(
      accounts_, [&](const Account& other) { return &other != account && same_text(other.email, email); });
  if (taken) return refuse(409, "emailtaken");
  account->email = email;
  return {200, {{"ok", true}, {"email", email}}};
}

ApiReply AccountApi::logout(const json& request) {
  const auto fields = strings(request, {"session"});
  if (!fields) return bad_request();
  std::lock_guard lock(mutex_);
  // Erasing an unknown token does nothing, so the reply is 200 either way.
  sessions_.erase((*fields)[0]);
  return {200, {{"ok", true}}};
}

ApiReply AccountApi::status() { return {200, {{"ok", true}, {"service", "emberwake development servers"}}}; }

}  // namespace ew::dev
