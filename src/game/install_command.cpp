/*
 * Runs the install command: reads the selected channel, fetches and checks its manifest, picks the
 * Windows archive, settles the install folder, then hands all of it to install_and_record with a
 * callback that forwards progress to the page. install_selected_build does the work and returns
 * either the install state or an InstallFault. install_game only turns that result into the
 * answer, using install_fault_text so that the page and the log see the same words.
 */
#include "game/install_command.h"

#include <string>

#include "core/channels.h"
#include "core/game_folder.h"
#include "core/home.h"
#include "core/utf8.h"
#include "game/finish_install.h"
#include "game/install_fault.h"
#include "game/manifest.h"

namespace ew {

namespace {

// Everything but the answer's text: the install state on success, else why it failed.
Result<nlohmann::json, InstallFault> install_selected_build(CommandContext& context) {
  using Kind = InstallFault::Kind;
  const ReleaseChannel channel = read_release_channel(context.app.lock()->channel);
  const std::string channel_text(release_channel_text(channel));

  auto manifest = fetch_manifest(context.service, server_channel(channel_text));
  if (!manifest) {
    log_line("latest.json: " + net_error_text(manifest.error()));
    // Only an unreachable server counts as offline; a bad status, signature or content all become
    // the manifest fault.
    const bool offline = manifest.error().kind == NetError::Kind::offline;
    return fail(InstallFault{.kind = offline ? Kind::offline : Kind::manifest});
  }
  const auto archive = windows_platform_entry(*manifest);
  if (!archive) return fail(InstallFault{.kind = Kind::platform});

  std::string dir;
  {
    auto config = context.app.lock();
    // Kept in memory only: the next save of any command writes it.
    if (config->install_dir.empty()) {
      if (const auto fallback = default_install_dir())
        config->install_dir = to_valid_utf8(fallback->string());
    }
    dir = config->install_dir;
  }
  // Still empty only when no folder was configured and default_install_dir offered none.
  if (dir.empty()) {
    const InstallFault fault{.kind = Kind::no_default_folder};
    log_line("install failed: " + install_fault_text(fault));
    return fail(fault);
  }
  log_line("installing build " + std::to_string(manifest->build) + " (" + channel_text + ") into " + dir);

  ShellPort& shell = context.shell;
  // Captures the shell by reference, so it stays valid only while the context does.
  const ProgressFn progress = [&shell](ProgressPhase phase, std::uint64_t got, std::uint64_t total) {
    emit_progress(shell, phase, got, total);
  };
  auto installed = install_and_record(context.service, context.runtime, context.app, *archive, dir,
                                      {.build = manifest->build, .channel = channel_text}, progress);
  if (!installed) log_line("install failed: " + install_fault_text(installed.error()));
  return installed;
}

}  // namespace

Answer install_game(CommandContext& context, const nlohmann::json&) {
  auto installed = install_selected_build(context);
  if (!installed) return Answer::reject(install_fault_text(installed.error()));
  return Answer::resolve(std::move(installed).value());
}

void emit_progress(ShellPort& shell, ProgressPhase phase, std::uint64_t got, std::uint64_t total) {
  shell.emit("progress",
             nlohmann::ordered_json{{"phase", progress_phase_text(phase)}, {"got", got}, {"total", total}});
}

}  // namespace ew
