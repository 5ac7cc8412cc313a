#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/service_config.h"
#include "platform/result.h"

namespace ew::dev {

// One file that the download host serves.
struct HostedFile {
  std::string content_type;
  std::string bytes;
};

// The download host's files by path ("/news/index.json").
using HostedFiles = std::map<std::string, HostedFile>;

// Every file below `folder`, at its path relative to it; the media type follows the extension.
Result<HostedFiles, std::string> load_content(const std::filesystem::path& folder);

// For each deployment of a releases file ({"deployments": [manifest body without "platforms"...]},
// each body naming its deployment in "channel" and its "build" and "version"): a stand-in game
// archive and the update manifest that offers it as the "windows" build, signed with the Ed25519
// private key `manifest_key_pem` over the service's signing-domain text. The manifest lies where
// the launcher looks for the deployment's manifest; the archive under "/builds/".
Result<HostedFiles, std::string> release_files(const nlohmann::json& releases, const ServiceConfig& service,
                                               const std::string& manifest_key_pem);

}  // namespace ew::dev
