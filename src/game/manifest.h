#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/service_config.h"
#include "net/get_bytes.h"
#include "net/net_error.h"
#include "platform/result.h"

namespace ew {

// One game archive: on the download host, its SHA-256 in lower-case hex, at least one byte long.
struct PlatformBuild {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const PlatformBuild&) const = default;
};

// A deployment's update manifest after its signature and every field it uses were checked.
struct UpdateManifest {
  std::string channel;
  std::string version;
  std::string notes;
  std::string news_id;
  std::int64_t build = 0;                          // 1 to 2147483647
  std::int64_t min_online = 0;                     // 0: no minimum; else 1 to build
  std::map<std::string, PlatformBuild> platforms;  // std::string orders by bytes
};

inline constexpr FetchLimits kManifestLimits{std::chrono::seconds(15), 65536};

// Which step refused a manifest. Callers decide by this, never by the wording of the text.
enum class ManifestFault {
  transport,  // the fetch failed; the NetError is get_bytes' own
  document,   // the file or its body is not one JSON document
  unsigned_document,
  signature,
  key,
  format,
  channel,
  build,
  entry,
};

// A failed fetch or check: the NetError the log and the callers show, and the step that failed.
struct ManifestError : NetError {
  ManifestFault fault = ManifestFault::transport;

  static ManifestError transport(NetError error) { return {std::move(error), ManifestFault::transport}; }
  // Other with the check's text.
  static ManifestError refused(ManifestFault fault, std::string text) {
    return {NetError::other(std::move(text)), fault};
  }
};

// Checks the bytes of a fetched latest.json for `deployment`; each failure is Other with the text
// of the check that failed.
Result<UpdateManifest, ManifestError> check_manifest(const ServiceConfig& service,
                                                     std::string_view deployment, std::string_view bytes);

// Fetches and checks the manifest of `deployment`; transport failures come back as get_bytes gave them.
Result<UpdateManifest, ManifestError> fetch_manifest(const ServiceConfig& service,
                                                     std::string_view deployment);

// The archive for the platform named exactly "windows".
std::optional<PlatformBuild> windows_platform_entry(const UpdateManifest& manifest);

}  // namespace ew
