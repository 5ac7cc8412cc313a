#include "core/config_file.h"

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/config_parse.h"
#include "core/home.h"
#include "platform/file_handle.h"
#include "platform/file_read.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace ew {
namespace {

// Far beyond any record the launcher writes, even with a file list of a huge game.
constexpr std::uint64_t kSettingsLimit = 64U << 20;

}  // namespace

std::string render_config(const Config& config) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& entry : config.files) files.push_back({entry.path, entry.size, entry.sha256});
  nlohmann::ordered_json record = {
      {"install_dir", config.install_dir},
      {"installed_build", config.installed_build},
      {"channel", config.channel},
      {"installed_channel", config.installed_channel},
      {"close_on_launch", config.close_on_launch},
      {"session", config.session},
      {"name", config.name},
      {"email", config.email},
      {"email_known", config.email_known},
      {"email_asked", config.email_asked},
      {"declined", config.declined},
      {"scan_done", config.scan_done},
      {"files", std::move(files)},
  };
  return record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Config load_config() {
  const auto path = settings_path();
  if (!path) return Config{};
  const auto bytes = platform::read_file(*path, kSettingsLimit);
  if (!bytes) return Config{};
  return parse_config(*bytes).value_or(Config{});
}

void save_state(const AppState::Guard& record) {
  const Config& config = *record;
  const auto home = launcher_home();
  if (!home) return;
  create_private_folder(*home);
  const auto folder = platform::entry_info(*home, platform::Links::follow);
  if (!folder || folder->kind != platform::EntryKind::folder) {
    const auto error = folder ? std::make_error_code(std::errc::not_a_directory) : folder.error();
    log_line("config not saved: " + error.message());
    return;
  }
  // One name per process: saves of one process never overlap (the caller holds the lock), and
  // another launcher saving at the same moment writes a file of its own.
  const auto temporary = *home / ("launcher.json." + std::to_string(platform::current_process_id()) + ".tmp");
  // Whatever an earlier process of the same number or a failed rename left there is not reused.
  platform::remove_file(temporary);
  if (const auto error = platform::write_private_file(temporary, render_config(config))) {
    log_line("config not saved: " + error.message());
    return;
  }
  if (const auto error = platform::rename_path(temporary, *home / "launcher.json")) {
    log_line("config not saved: " + error.message());
  }
}

}  // namespace ew
