#include <system_error>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/file_text.h"
#include "core/home.h"

namespace ew {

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
  const auto bytes = read_file_bytes(settings_path());
  if (!bytes) return Config{};
  return parse_config(*bytes).value_or(Config{});
}

namespace {

std::function<void()>& save_observer() {
  static std::function<void()> observer;
  return observer;
}

}  // namespace

void set_save_observer(std::function<void()> observer) { save_observer() = std::move(observer); }

void save_state(const Config& config) {
  if (const auto& observe = save_observer()) observe();
  const auto home = launcher_home();
  create_private_folder(home);
  std::error_code error;
  if (!std::filesystem::is_directory(home, error)) {
    log_line("config not saved: " + (error ? error.message() : std::generic_category().message(ENOTDIR)));
    return;
  }
  const auto temporary = home / "launcher.json.tmp";
  if (auto failure = write_private_file(temporary, render_config(config))) {
    log_line("config not saved: " + *failure);
    return;
  }
  std::filesystem::rename(temporary, settings_path(), error);
  if (error) log_line("config not saved: " + error.message());
}

}  // namespace ew
