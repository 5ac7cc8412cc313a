/*
 * Builds the launcher's fixed table of commands: each entry gives a name, whether it runs inline
 * or on a task, its typed arguments and its handler. Commands that have no handler yet share one
 * template, instantiated once per name, so each rejects with a text naming itself.
 */
#include <string>

#include "account/account_commands.h"
#include "core/dispatcher.h"
#include "core/settings_commands.h"
#include "game/game_commands.h"

namespace ew {
namespace {

// The name is a template argument, so it must be a constant char array with linkage, like those
// below. Each instantiation is a plain function and fits CommandHandler's function pointer.
template <const char* Name>
Answer not_built(CommandContext&, const nlohmann::json&) {
  return Answer::reject(std::string("command ") + Name + " is not available in this build yet");
}

constexpr char kDecline[] = "decline";
constexpr char kAdopt[] = "adopt";
constexpr char kNews[] = "news";
constexpr char kNewsCached[] = "news_cached";
constexpr char kArticle[] = "article";
constexpr char kFound[] = "found";
constexpr char kPlay[] = "play";

using enum CommandKind;
using enum ArgType;

}  // namespace

// Built once on first call, under the language's thread-safe static initialization, and returned
// by reference for the rest of the program. dispatch_command searches it in this order.
const std::vector<CommandSpec>& command_list() {
  static const std::vector<CommandSpec> commands = {
      {"boot", sync, {}, boot},
      {"log_text", sync, {}, log_text},
      {"set_close", sync, {{"on", flag}}, set_close},
      {"set_folder", sync, {{"path", text}}, set_folder},
      {"email_later", sync, {}, email_later},
      {"set_channel", sync, {{"channel", text}}, set_channel},
      {"decline", sync, {{"path", text}}, not_built<kDecline>},
      {"adopt", sync, {{"path", text}}, not_built<kAdopt>},
      {"pick_folder", async, {}, pick_folder},
      {"sign_in", async, {{"name", text}, {"password", text}}, sign_in},
      {"set_email", async, {{"password", text}, {"email", text}}, set_email},
      {"logout", async, {}, logout},
      {"refresh", async, {}, refresh},
      {"news", async, {}, not_built<kNews>},
      {"news_cached", async, {}, not_built<kNewsCached>},
      {"article", async, {{"url", text}}, not_built<kArticle>},
      {"latest", async, {}, latest},
      {"found", async, {}, not_built<kFound>},
      {"install_game", async, {}, install_game},
      {"check_files", async, {}, check_files},
      {"play", async, {}, not_built<kPlay>},
  };
  return commands;
}

}  // namespace ew
