#pragma once

#include <cstdint>
#include <string>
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

}  // namespace ew
