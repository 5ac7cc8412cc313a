/*
 * Pure string tests and joins for Windows and POSIX paths, with native wrappers that choose one
 * form at compile time through _WIN32; the file system is never consulted.
 */
#include "platform/path_rules.h"

namespace ew::platform {
namespace {

bool is_windows_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_absolute_windows(std::string_view path) {
  // Example: "C:\games" is absolute, while the drive-relative "C:games" is not, since the third
  // character must be a separator.
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_windows_separator(path[2])) {
    return true;
  }
  // Two leading separators, as in "\\host\share"; a single leading '\' or '/' does not count here.
  return path.size() >= 2 && is_windows_separator(path[0]) && is_windows_separator(path[1]);
}

bool is_absolute_posix(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool is_absolute_native(std::string_view path) {
#ifdef _WIN32
  return is_absolute_windows(path);
#else
  return is_absolute_posix(path);
#endif
}

std::string join_windows(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  // An empty folder still gets the separator, so joining "" and "a" gives "\a".
  if (joined.empty() || !is_windows_separator(joined.back())) joined += '\\';
  joined += name;
  return joined;
}

std::string join_posix(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string join_native(std::string_view folder, std::string_view name) {
#ifdef _WIN32
  return join_windows(folder, name);
#else
  return join_posix(folder, name);
#endif
}

}  // namespace ew::platform
