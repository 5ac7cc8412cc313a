#pragma once

#include <string>
#include <string_view>

#include "core/service_config.h"

namespace ew {

// The player's pick: "experimental" exactly, anything else reads as "latest".
enum class ReleaseChannel { latest, experimental };

ReleaseChannel read_release_channel(std::string_view stored);
std::string_view release_channel_text(ReleaseChannel channel);

// The deployment chosen by EW_CHANNEL (1 to 32 of '-', '0'-'9', 'a'-'z'), else "playtest".
std::string env_channel();

// The deployment serving a pick: "test" for "experimental" while the deployment is the default.
std::string server_channel(std::string_view selected);

// Where a deployment's update manifest and news index lie on the download host.
std::string manifest_url(const ServiceConfig& service, std::string_view deployment);
std::string news_index_url(const ServiceConfig& service, std::string_view deployment);

}  // namespace ew
