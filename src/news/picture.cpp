/*
 * Downloads a picture from the download host and inlines it as a base64 data URL. Its media type
 * comes from the body's leading bytes, never from the server.
 */
#include "news/picture.h"

#include <chrono>

#include "core/base64.h"
#include "net/get_bytes.h"
#include "net/net_url.h"

namespace ew {
namespace {

constexpr FetchLimits kPictureLimits{std::chrono::seconds(20), 4194304};

}  // namespace

std::optional<std::string_view> picture_media_type(std::string_view body) {
  using namespace std::string_view_literals;
  if (body.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (body.starts_with("\x89PNG\r\n\x1A\n"sv)) return "image/png";
  // A WebP body needs "RIFF" at the start and "WEBP" at bytes 8 to 11.
  if (body.size() >= 13 && body.starts_with("RIFF"sv) && body.substr(8, 4) == "WEBP"sv) return "image/webp";
  return std::nullopt;
}

std::optional<std::string> image_data_url(const ServiceConfig& service, std::string_view url) {
  if (!is_download_url(service, url)) return std::nullopt;
  auto body = get_bytes(service, url, kPictureLimits);
  if (!body) return std::nullopt;
  const auto type = picture_media_type(*body);
  if (!type) return std::nullopt;
  // The whole body is encoded, so the data URL grows by about a third over the fetched size.
  return "data:" + std::string(*type) + ";base64," + base64_encode(*body);
}

}  // namespace ew
