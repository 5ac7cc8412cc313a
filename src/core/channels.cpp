/*
 * Maps release channels to and from their stored text and builds the download URLs of a
 * deployment. The deployment name comes from EW_CHANNEL when that holds a valid name, and
 * otherwise is the default "playtest".
 */
#include "core/channels.h"

#include <algorithm>
#include <cstdlib>

namespace ew {
namespace {

constexpr std::string_view kDefaultDeployment = "playtest";

bool is_deployment_name(std::string_view text) {
  // Accepts one to 32 characters of lower-case letters, digits and "-", so a name never contains
  // "/" and stays one path segment.
  return !text.empty() && text.size() <= 32 && std::ranges::all_of(text, [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  });
}

std::string deployment_url(const ServiceConfig& service, std::string_view deployment, std::string_view file) {
  std::string url = "https://" + service.download_host + "/";
  // The default deployment's files sit right under the host; any other deployment gets its own
  // folder, e.g. "beta" yields beta/latest.json after the host.
  if (deployment != kDefaultDeployment) url.append(deployment).append("/");
  return url.append(file);
}

}  // namespace

ReleaseChannel read_release_channel(std::string_view stored) {
  // Anything but "experimental", the empty string included, reads as latest.
  return stored == "experimental" ? ReleaseChannel::experimental : ReleaseChannel::latest;
}

std::string_view release_channel_text(ReleaseChannel channel) {
  return channel == ReleaseChannel::experimental ? "experimental" : "latest";
}

std::string env_channel() {
  const char* value = std::getenv("EW_CHANNEL");
  if (value != nullptr && is_deployment_name(value)) return value;
  return std::string(kDefaultDeployment);
}

std::string server_channel(std::string_view selected) {
  std::string deployment = env_channel();
  // The selected channel matters only without an override: experimental then maps to "test". A
  // deployment set in EW_CHANNEL is used whatever is selected.
  if (deployment == kDefaultDeployment && selected == "experimental") return "test";
  return deployment;
}

std::string manifest_url(const ServiceConfig& service, std::string_view deployment) {
  return deployment_url(service, deployment, "latest.json");
}

std::string news_index_url(const ServiceConfig& service, std::string_view deployment) {
  return deployment_url(service, deployment, "news/index.json");
}

}  // namespace ew
