#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/home.h"

namespace ew {
namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

// Writes the whole text to a file readable by the user alone and flushes it to disk.
std::optional<std::string> write_private_file(const std::filesystem::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return system_text(errno);
  std::optional<std::string> failure;
  if (::fchmod(fd, 0600) != 0) failure = system_text(errno);
  for (std::size_t done = 0; !failure && done < text.size();) {
    const auto written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno != EINTR) failure = system_text(errno);
      continue;
    }
    done += static_cast<std::size_t>(written);
  }
  if (!failure && ::fsync(fd) != 0) failure = system_text(errno);
  if (::close(fd) != 0 && !failure) failure = system_text(errno);
  return failure;
}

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
  std::ifstream file(settings_path(), std::ios::binary);
  if (!file) return Config{};
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return Config{};
  return parse_config(bytes).value_or(Config{});
}

void save_state(const Config& config) {
  const auto home = launcher_home();
  create_private_folder(home);
  std::error_code error;
  if (!std::filesystem::is_directory(home, error)) {
    log_line("config not saved: " + (error ? error.message() : system_text(ENOTDIR)));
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
