/*
 * Lists every page command in one static table: its name, whether it runs sync or async, the named
 * and typed arguments it takes, and the handler that carries it out. The `using enum` declarations
 * let the table name sync, async, flag and text unqualified.
 */
#include "app/command_list.h"

#include "account/account_commands.h"
#include "core/settings_commands.h"
#include "game/check_files.h"
#include "game/existing_copies.h"
#include "game/install_command.h"
#include "game/latest.h"
#include "game/play.h"
#include "news/article_command.h"
#include "news/news_command.h"

namespace ew {
namespace {

using enum CommandKind;
using enum ArgType;

}  // namespace

const std::vector<CommandSpec>& command_list() {
  // A function-local static is built once, on the first call, with thread-safe initialization, and
  // lives until the process ends, so the returned reference stays valid.
  static const std::vector<CommandSpec> commands = {
      {"boot", sync, {}, boot},
      {"log_text", sync, {}, log_text},
      {"set_close", sync, {{"on", flag}}, set_close},
      {"set_folder", sync, {{"path", text}}, set_folder},
      {"email_later", sync, {}, email_later},
      {"set_channel", sync, {{"channel", text}}, set_channel},
      {"decline", sync, {{"path", text}}, decline},
      {"adopt", sync, {{"path", text}}, adopt},
      {"pick_folder", async, {}, pick_folder},
      {"sign_in", async, {{"name", text}, {"password", text}}, sign_in},
      {"set_email", async, {{"password", text}, {"email", text}}, set_email},
      {"logout", async, {}, logout},
      {"refresh", async, {}, refresh},
      {"news", async, {}, news},
      {"news_cached", async, {}, news_cached},
      {"article", async, {{"url", text}}, article},
      {"latest", async, {}, latest},
      {"found", async, {}, found},
      {"install_game", async, {}, install_game},
      {"check_files", async, {}, check_files},
      {"play", async, {}, play},
  };
  return commands;
}

}  // namespace ew
