#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/service_config.h"

namespace ew {

// "image/jpeg", "image/png" or "image/webp" by the body's signature; nothing for any other body.
std::optional<std::string_view> picture_media_type(std::string_view body);

// The picture at a download-host URL as "data:{type};base64,{body}"; nothing when the URL is off
// the host, the fetch fails or the body is no JPEG, PNG or WebP picture.
std::optional<std::string> image_data_url(const ServiceConfig& service, std::string_view url);

}  // namespace ew
