#include "core/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/utf8.h"

namespace ew {
namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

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

}  // namespace ew
