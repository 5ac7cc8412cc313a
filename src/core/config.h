#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/recorded_digest.h"

namespace ew {

// One installed file: path relative to the game folder with '/' separators, size in bytes
// (0 when unreadable), SHA-256 recorded as lower-case hex (empty when unreadable).
struct FileEntry {
  std::string path;
  std::uint64_t size = 0;
  RecordedDigest sha256;
  bool operator==(const FileEntry&) const = default;
};

// The installed files. A list is never changed, only replaced whole, so that copies share it: a
// command takes the record's list under the lock and goes through it after, for the cost of a
// pointer however long it is.
class FileList {
 public:
  FileList() = default;
  FileList(std::vector<FileEntry> entries)  // NOLINT(google-explicit-constructor): a list as made
      : entries_(std::make_shared<const std::vector<FileEntry>>(std::move(entries))) {}
  FileList(std::initializer_list<FileEntry> entries) : FileList(std::vector<FileEntry>(entries)) {}

  const std::vector<FileEntry>& entries() const {
    static const std::vector<FileEntry> none;
    return entries_ ? *entries_ : none;
  }
  auto begin() const { return entries().begin(); }
  auto end() const { return entries().end(); }
  std::size_t size() const { return entries().size(); }
  bool empty() const { return entries().empty(); }
  const FileEntry& operator[](std::size_t i) const { return entries()[i]; }
  bool operator==(const FileList& other) const { return entries() == other.entries(); }

 private:
  std::shared_ptr<const std::vector<FileEntry>> entries_;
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
  FileList files;
  bool operator==(const Config&) const = default;
};

}  // namespace ew
