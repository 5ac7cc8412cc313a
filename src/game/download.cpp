/*
 * Downloads a build's archive to a file and verifies it. An HTTP client built from the service
 * config streams the body into a FileSink. The sink's per-chunk callback feeds a DownloadMeter,
 * which throttles progress reports. After the transfer, the outcome, the byte count and the
 * SHA-256 digest are checked in turn, and the file is closed last, so a mismatch is reported ahead
 * of a close error.
 */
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

  const auto end = sink.outcome(client->get(*url, sink));
  switch (end.kind) {
    case TransferOutcome::Kind::complete: break;
    case TransferOutcome::Kind::refused: return fail(InstallFault{.kind = Kind::http, .status = end.status});
    case TransferOutcome::Kind::too_big: return fail(InstallFault{.kind = Kind::size});
    case TransferOutcome::Kind::write_failed: return fail(write_error(end.write_error, archive));
    case TransferOutcome::Kind::broken:
      return fail(InstallFault{.kind = Kind::net, .detail = end.failure.text});
  }
  // A transfer that completes can still end short when the server sends fewer bytes than the
  // manifest size. That is reported as the same size fault as an oversized body.
  if (!meter.complete()) return fail(InstallFault{.kind = Kind::size});
  // The digest is compared as lowercase hex, so the manifest's sha256 must be lowercase hex to
  // match.
  if (hex_lower(sink.digest()) != build.sha256) return fail(InstallFault{.kind = Kind::sha256});
  if (const auto error = sink.close()) return fail(write_error(error, archive));
  return {};
}

}  // namespace ew
