#include "game/install_command.h"

#include <string>

#include "core/channels.h"
#include "core/game_folder.h"
#include "core/home.h"
#include "core/pending_record.h"
#include "core/utf8.h"
#include "game/install_fault.h"
#include "game/install_pipeline.h"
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
  if (dir.empty()) {
    const InstallFault fault{.kind = Kind::no_default_folder};
    log_line("install failed: " + install_fault_text(fault));
    return fail(fault);
  }
  log_line("installing build " + std::to_string(manifest->build) + " (" + channel_text + ") into " + dir);

  ShellPort& shell = context.shell;
  const ProgressFn progress = [&shell](ProgressPhase phase, std::uint64_t got, std::uint64_t total) {
    emit_progress(shell, phase, got, total);
  };
  nlohmann::json answer;
  const RecordFn record = record_install(context.app, manifest->build, channel_text, answer);
  auto installed = install_into_folder(context.service, context.runtime, *archive, dir, progress, record);
  if (!installed) {
    log_line("install failed: " + install_fault_text(installed.error()));
    return fail(std::move(installed).error());
  }
  return answer;
}

}  // namespace

RecordFn record_install(AppState& app, std::int64_t build, std::string channel, nlohmann::json& answer) {
  return [&app, build, channel = std::move(channel), &answer](
             std::vector<FileEntry> files, const SwapFn& swap) -> Result<void, InstallFault> {
    // Held across the swap: the record on disk is the one in memory from the instant the new
    // game is in place, and no other save comes between.
    auto config = app.lock();
    const Config before = *config;
    config->installed_build = build;
    config->installed_channel = channel;
    config->files = std::move(files);
    Result<void, InstallFault> swapped;
    if (!save_state_around(config, [&] { return (swapped = swap()).ok(); })) {
      *config = before;
      return swapped;
    }
    log_line("installed build " + std::to_string(build));
    answer = install_state(*config);
    return {};
  };
}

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
