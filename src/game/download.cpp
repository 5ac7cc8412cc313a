#include "game/download.h"

#include <chrono>

#include "core/sha256.h"
#include "game/download_meter.h"
#include "game/write_error.h"
#include "net/http_client.h"
#include "net/http_sink.h"

namespace ew {

namespace {

constexpr auto kDownloadTimeout = std::chrono::hours(4);

}  // namespace

Result<void, InstallFault> download_archive(const ServiceConfig& service, const PlatformBuild& build,
                                            const std::filesystem::path& archive,
                                            const ProgressFn& progress) {
  using Kind = InstallFault::Kind;
  auto client = build_http_client(service, kDownloadTimeout);
  if (!client) return fail(InstallFault{.kind = Kind::client, .detail = std::move(client).error()});
  const auto url = parse_url(build.url);
  if (!url) return fail(InstallFault{.kind = Kind::url, .detail = url.error()});

  DownloadMeter meter(build.size);
  // The sink refuses any chunk that would pass the size, so the meter always counts it.
  FileSink sink(archive, 0600, build.size, [&](std::uint64_t length) {
    meter.add(length);
    if (meter.take_report()) progress(ProgressPhase::download, meter.got(), build.size);
  });

  const auto client_failure = client->get(*url, sink);
  if (sink.write_failure()) return fail(write_error(sink.write_failure()));
  if (sink.too_big()) return fail(InstallFault{.kind = Kind::size});
  if (sink.refused()) return fail(InstallFault{.kind = Kind::http, .status = sink.status()});
  if (client_failure) return fail(InstallFault{.kind = Kind::net, .detail = client_failure->text});
  if (!meter.complete()) return fail(InstallFault{.kind = Kind::size});
  if (hex_lower(sink.digest()) != build.sha256) return fail(InstallFault{.kind = Kind::sha256});
  if (const auto error = sink.close()) return fail(write_error(error));
  return {};
}

}  // namespace ew
