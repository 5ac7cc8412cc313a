#include "core/config_file.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/config_parse.h"
#include "core/home.h"
#include "core/record_temporaries.h"
#include "platform/file_handle.h"
#include "platform/file_read.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace ew {
namespace {

// A JSON string as the library writes it: invalid UTF-8 as U+FFFD, other non-ASCII as it is.
void put_string(const platform::TextSink& out, const std::string& text) {
  out(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Each element on a line of its own, four spaces in, or [] when there is none.
template <typename T, typename PutElement>
void put_array(const platform::TextSink& out, const std::vector<T>& elements, PutElement put_element) {
  if (elements.empty()) return out("[]");
  out("[\n");
  for (std::size_t i = 0; i < elements.size(); ++i) {
    out("    ");
    put_element(elements[i]);
    out(i + 1 < elements.size() ? ",\n" : "\n");
  }
  out("  ]");
}

}  // namespace

void render_config(const Config& config, const platform::TextSink& out) {
  const auto key = [&](std::string_view name) {
    out(",\n  \"");
    out(name);
    out("\": ");
  };
  const auto flag = [&](bool value) { out(value ? "true" : "false"); };
  out("{\n  \"install_dir\": ");
  put_string(out, config.install_dir);
  key("installed_build");
  out(std::to_string(config.installed_build));
  key("channel");
  put_string(out, config.channel);
  key("installed_channel");
  put_string(out, config.installed_channel);
  key("close_on_launch");
  flag(config.close_on_launch);
  key("session");
  put_string(out, config.session);
  key("name");
  put_string(out, config.name);
  key("email");
  put_string(out, config.email);
  key("email_known");
  flag(config.email_known);
  key("email_asked");
  flag(config.email_asked);
  key("declined");
  put_array(out, config.declined, [&](const std::string& folder) { put_string(out, folder); });
  key("scan_done");
  flag(config.scan_done);
  key("files");
  put_array(out, config.files.entries(), [&](const FileEntry& entry) {
    out("[\n      ");
    put_string(out, entry.path);
    out(",\n      ");
    out(std::to_string(entry.size));
    out(",\n      ");
    put_string(out, entry.sha256.text());
    out("\n    ]");
  });
  out("\n}");
}

std::string render_config(const Config& config) {
  std::string text;
  render_config(config, [&text](std::string_view piece) { text.append(piece); });
  return text;
}

namespace {

// launcher.json piece by piece; a failed read ends it and is remembered.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const platform::FileHandle& file) : file_(file) {}
  std::string_view next() override {
    const auto got = platform::read_some(file_, buffer_);
    if (!got) failed_ = true;
    return got ? std::string_view(buffer_.data(), *got) : std::string_view();
  }
  bool failed() const { return failed_; }

 private:
  const platform::FileHandle& file_;
  std::array<char, 65536> buffer_{};
  bool failed_ = false;
};

}  // namespace

// Whatever size save_state wrote is read back: the record is read as it streams by, so start-up
// holds the record itself and little more.
std::optional<Config> read_record(const std::filesystem::path& path) {
  const auto file = platform::open_for_reading(path);
  if (!file) return std::nullopt;
  FileSource source(*file);
  auto config = parse_config(source);
  if (source.failed()) return std::nullopt;
  return config;
}

namespace {

// The launcher.json that the last load found there but could not read or parse. Loads run at
// start, before any command; saves under the AppState lock.
std::mutex unreadable_lock;
std::optional<std::filesystem::path> unreadable_record;

void remember_unreadable(std::optional<std::filesystem::path> path) {
  const std::scoped_lock hold(unreadable_lock);
  unreadable_record = std::move(path);
}

// The first of "launcher.json.unreadable", ".1", ".2", ... under which nothing lies.
std::optional<std::filesystem::path> free_aside_name(const std::filesystem::path& home) {
  for (int number = 0; number < 1000; ++number) {
    // Appended rather than joined with +, which GCC 12 at -O3 takes for an overlapping copy.
    std::string file = "launcher.json.unreadable";
    if (number != 0) file.append(".").append(std::to_string(number));
    auto name = home / file;
    if (platform::nothing_at(name)) return name;
  }
  return std::nullopt;
}

}  // namespace

Config load_config() {
  const auto path = settings_path();
  if (!path) return Config{};
  auto config = read_record(*path);
  remember_unreadable(config || platform::nothing_at(*path) ? std::nullopt : path);
  return config.value_or(Config{});
}

std::error_code keep_unreadable_record_aside(const std::filesystem::path& home) {
  const std::scoped_lock hold(unreadable_lock);
  if (unreadable_record != settings_path(home)) return {};
  if (platform::nothing_at(*unreadable_record)) {
    unreadable_record.reset();
    return {};
  }
  const auto aside = free_aside_name(home);
  if (!aside) return std::make_error_code(std::errc::file_exists);
  if (const auto error = platform::rename_path(*unreadable_record, *aside)) return error;
  log_line("launcher.json could not be read at start; kept as " + aside->filename().string());
  unreadable_record.reset();
  return {};
}

std::error_code write_record(const Config& config, const std::filesystem::path& home,
                             const std::filesystem::path& target) {
  create_private_folder(home);
  const auto folder = platform::entry_info(home, platform::Links::follow);
  if (!folder) return folder.error();
  if (folder->kind != platform::EntryKind::folder) return std::make_error_code(std::errc::not_a_directory);
  // One name per process: saves of one process never overlap (the caller holds the lock), and
  // another launcher saving at the same moment writes a file of its own.
  const auto temporary = record_temporary(home, platform::current_process_id());
  // Whatever an earlier process of the same number or a failed rename left there is not reused.
  static_cast<void>(platform::remove_file(temporary));
  const auto render = [&config](const platform::TextSink& out) { render_config(config, out); };
  if (const auto error = platform::write_private_file(temporary, render)) return error;
  return platform::rename_path(temporary, target);
}

void save_state(const AppState::Guard& record) {
  const auto home = launcher_home();
  if (!home) return;
  auto error = keep_unreadable_record_aside(*home);
  if (!error) error = write_record(*record, *home, settings_path(*home));
  if (error) log_line("config not saved: " + error.message());
}

}  // namespace ew
