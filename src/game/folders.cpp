/*
 * File-system helpers for the installer, built on POSIX calls. Failures come back as
 * std::error_code values taken from errno.
 */
#include "game/folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace ew {

std::error_code create_folders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    // Skips the root "/" and empty parts such as a trailing separator; mkdir has nothing to create
    // for them.
    if (part.empty() || part == made.root_path()) continue;
    if (::mkdir(made.c_str(), 0755) == 0) continue;
    const auto error = last_system_error();
    struct stat info {};
    // An existing entry is accepted only when stat, which follows links, reports a folder.
    if (error != std::errc::file_exists) return error;
    if (::stat(made.c_str(), &info) != 0) return last_system_error();
    if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

std::filesystem::path without_trailing_separators(const std::filesystem::path& path) {
  std::string text = path.native();
  for (;;) {
    // Example: "a/b/./" loses "/" and then "/." to become "a/b". The size checks keep "/" itself
    // intact.
    if (text.size() > 1 && text.back() == '/') {
      text.pop_back();
    } else if (text.size() > 2 && text.ends_with("/.")) {
      text.resize(text.size() - 2);
    } else {
      return text;
    }
  }
}

void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  // Failures land in `ignored`, so a file-system error never throws here.
  std::filesystem::remove_all(path, ignored);
}

std::string write_error(const std::error_code& error) { return "write: " + error.message(); }

std::error_code last_system_error() { return {errno, std::generic_category()}; }

}  // namespace ew
