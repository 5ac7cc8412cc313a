#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ew {

// One installed file: path relative to the game folder with '/' separators, size in bytes
// (0 when unreadable), SHA-256 as lower-case hex (empty when unreadable).
struct FileEntry {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const FileEntry&) const = default;
};

// The launcher's persistent settings record, stored as launcher.json in this key order.
struct Config {
  std::string install_dir;
  std::int64_t installed_build = 0;
  std::string channel = "latest";
  std::string installed_channel;
  bool close_on_launch = true;
  std::string session;
  std::string name;
  std::string email;
  bool email_known = false;
  bool email_asked = false;
  std::vector<std::string> declined;
  bool scan_done = false;
  std::vector<FileEntry> files;
  bool operator==(const Config&) const = default;
};

// Parses launcher.json with the record's strict rules; nothing when any rule is broken.
std::optional<Config> parse_config(std::string_view bytes);

// The exact text save_state writes: 2-space indent, keys in record order, no final line feed.
std::string render_config(const Config& config);

// Reads launcher.json from the launcher home; the defaults when it is missing or malformed.
Config load_config();

// Writes the record through launcher.json.tmp and a rename; failures are logged, not returned.
// The caller holds the AppState lock.
void save_state(const Config& config);

// Runs at the start of every save_state, on the saving thread, so tests can check the caller
// holds the lock. Set it only while no command runs; empty: nothing runs.
void set_save_observer(std::function<void()> observer);

}  // namespace ew
