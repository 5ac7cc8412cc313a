#include "game/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/sha256.h"
#include "game/download_meter.h"
#include "game/write_error.h"
#include "platform/file_handle.h"

namespace ew {

using platform::last_system_error;

namespace {

constexpr auto kDownloadTimeout = std::chrono::hours(4);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::error_code create(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd_ < 0 ? last_system_error() : std::error_code();
  }

  std::error_code write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return last_system_error();
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  std::error_code close() {
    if (fd_ < 0) return {};
    const int result = ::close(fd_);
    fd_ = -1;
    return result != 0 ? last_system_error() : std::error_code();
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::optional<std::string> download_archive(const ServiceConfig& service, const PlatformBuild& build,
                                            const std::filesystem::path& archive,
                                            const ProgressFn& progress) {
  auto client = build_http_client(service, kDownloadTimeout);
  if (!client) return std::move(client.error());
  const auto url = parse_url(build.url);
  if (!url) return url.error();

  OutputFile file;
  DownloadMeter meter(build.size);
  Sha256 hash;
  std::optional<std::string> failure;
  std::optional<std::uint16_t> refused_status;

  const auto on_status = [&](std::uint16_t status) {
    if (status < 200 || status > 299) {
      refused_status = status;
      return false;
    }
    if (const auto error = file.create(archive)) {
      failure = write_error(error);
      return false;
    }
    return true;
  };
  const auto on_chunk = [&](std::string_view chunk) {
    if (!meter.add(chunk.size())) {
      failure = "size";
      return false;
    }
    hash.update(chunk);
    if (const auto error = file.write_all(chunk)) {
      failure = write_error(error);
      return false;
    }
    if (meter.take_report()) progress("download", meter.got(), build.size);
    return true;
  };

  const auto client_failure = client->get(*url, on_status, on_chunk);
  if (failure) return failure;
  if (refused_status) return "http " + std::to_string(*refused_status);
  if (client_failure) return "net: " + client_failure->text;
  if (!meter.complete()) return "size";
  if (hex_lower(hash.finish()) != build.sha256) return "sha256";
  if (const auto error = file.close()) return write_error(error);
  return std::nullopt;
}

}  // namespace ew
