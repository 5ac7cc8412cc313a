/*
 * Builds the download host's file map, either from a folder on disk or from a releases
 * description. For each deployment, release_files builds the game archive from fake_game_archive
 * and records its URL, size and SHA-256 in the manifest body. It then signs the body's exact text
 * and stores both the archive and the manifest at their paths on the download host.
 */
#include "dev-server/download_host.h"

#include <fstream>
#include <iterator>

#include "core/channels.h"
#include "core/json_str.h"
#include "core/sha256.h"
#include "dev-server/fake_game.h"
#include "manifest-sign/manifest_signer.h"

namespace ew::dev {
namespace {

using nlohmann::json;

std::string media_type(const std::filesystem::path& file) {
  const auto extension = file.extension().string();
  if (extension == ".json") return "application/json";
  if (extension == ".png") return "image/png";
  if (extension == ".webp") return "image/webp";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  return "application/octet-stream";
}

std::string sha256_hex(const std::string& bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hex_lower(hash.finish());
}

// The path part of a URL on the download host.
std::string host_path(const ServiceConfig& service, const std::string& url) {
  return url.substr(std::string("https://").size() + service.download_host.size());
}

}  // namespace

Result<HostedFiles, std::string> load_content(const std::filesystem::path& folder) {
  std::error_code error;
  HostedFiles files;
  // The loop stops at the first iteration error, which is then reported for the whole folder;
  // entries that are not regular files, such as folders, are skipped.
  for (std::filesystem::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
       walk.increment(error)) {
    if (!walk->is_regular_file()) continue;
    std::ifstream in(walk->path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return fail("cannot read " + walk->path().string());
    // Keys are the path below folder with forward slashes and a leading '/':
    // folder/news/index.json becomes "/news/index.json".
    files["/" + walk->path().lexically_relative(folder).generic_string()] = {media_type(walk->path()),
                                                                             std::move(bytes)};
  }
  if (error) return fail(folder.string() + ": " + error.message());
  return files;
}

Result<HostedFiles, std::string> release_files(const json& releases, const ServiceConfig& service,
                                               const std::string& manifest_key_pem) {
  if (!releases.is_object() || !releases.contains("deployments") || !releases["deployments"].is_array()) {
    return fail(std::string("no \"deployments\" array"));
  }
  HostedFiles files;
  // Each body is a copy, so adding "platforms" leaves the releases document unchanged.
  for (json body : releases["deployments"]) {
    const auto deployment = json_str(body, "channel");
    if (deployment.empty() || !body["build"].is_number_integer()) {
      return fail(R"(a deployment needs "channel" and "build": )" + body.dump());
    }
    const auto build = body["build"].get<std::int64_t>();
    auto archive = fake_game_archive(build, json_str(body, "version"));
    if (!archive) return fail("game archive of " + deployment + ": " + archive.error());

    const std::string archive_url = "https://" + service.download_host + "/builds/" + deployment +
                                    "/emberwake-" + std::to_string(build) + ".zip";
    body["platforms"] = {
        {"windows", {{"url", archive_url}, {"size", archive->size()}, {"sha256", sha256_hex(*archive)}}}};
    // The signature covers exactly this text, and manifest_document is given the same string, so
    // the signed bytes and the served body match.
    const std::string text = body.dump(2);
    const auto sig = sign_manifest_body(manifest_key_pem, service.signing_domain, text);
    if (!sig) return fail("manifest of " + deployment + ": " + sig.error());

    // The archive is moved only after its size and hash have gone into the manifest. A later
    // deployment with the same channel and build overwrites the earlier entries.
    files[host_path(service, archive_url)] = {"application/zip", std::move(*archive)};
    files[host_path(service, manifest_url(service, deployment))] = {"application/json",
                                                                    manifest_document(*sig, text)};
  }
  return files;
}

}  // namespace ew::dev
