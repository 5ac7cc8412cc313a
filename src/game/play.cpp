/*
 * Starts the installed game. It asks for the account status first, launches the executable
 * detached with the install folder as its working folder, and, when the config says so, schedules
 * the launcher's own exit shortly after.
 */
#include "game/play.h"

#include <chrono>
#include <optional>
#include <string>

#include "account/account_check.h"
#include "core/game_folder.h"
#include "core/home.h"
#include "core/json_str.h"
#include "core/utf8.h"
#include "platform/process.h"

namespace ew {
namespace {

constexpr std::chrono::milliseconds kCloseDelay{600};

}  // namespace

void close_after_launch_task(CommandContext& context) {
  // Queued on the runtime rather than run here, so play returns its started answer before the
  // exit.
  context.runtime.run_after(kCloseDelay, [&shell = context.shell] { shell.request_exit(0); });
}

Answer play(CommandContext& context, const nlohmann::json&) {
  auto status = fetch_status(context.app, context.service);
  if (!status) return Answer::reject(status.error());
  const auto state = json_str(*status, "state");
  // Any other state is handed back to the page as it came, and the game is not started.
  if (state != "open" && state != "offline") return Answer::resolve(std::move(status).value());

  std::string install_dir;
  bool close_on_launch = false;
  {
    auto config = context.app.lock();
    install_dir = config->install_dir;
    close_on_launch = config->close_on_launch;
  }
  // An empty folder would name a program in the launcher's own working folder.
  const auto exe = install_dir.empty() ? std::nullopt : game_exe(install_dir);
  if (!exe) return Answer::reject("notinstalled");

  const auto started = platform::start_detached(*exe, install_dir);
  if (!started) {
    log_line("start failed: " + started.error());
    return Answer::reject("start");
  }
  log_line("started " + to_valid_utf8(exe->string()));
  if (close_on_launch) close_after_launch_task(context);
  return Answer::resolve({{"state", "started"}});
}

}  // namespace ew
