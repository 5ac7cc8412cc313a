/*
 * Tests the development download host. release_files turns a releases document into hosted paths
 * and bytes, signed with the fixture development key, and load_content maps a folder's files to
 * paths with media types. The first test follows each deployment from its manifest through
 * check_manifest to the Windows archive, checks the archive's size and SHA-256, unpacks it with
 * the launcher's unpacker and runs the game. The other tests check that the same releases give
 * byte-identical archives, that malformed releases or a bad key are refused, and that content is
 * served with its media type.
 */
#include <gtest/gtest.h>

#include "core/game_folder.h"
#include "core/sha256.h"
#include "dev-server/download_host.h"
#include "game/manifest.h"
#include "game/unpack.h"
#include "net/net_url.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew::dev {
namespace {

using nlohmann::json;

// Lower-case hex, so the digest compares as text with the manifest's sha256 field.
std::string sha256_hex(const std::string& bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hex_lower(hash.finish());
}

// Two deployments: playtest build 12 with an extra "format" key, and test build 13 with "notes".
// The first test expects their manifests at "/latest.json" and "/test/latest.json".
const json kReleases = {
    {"deployments",
     {{{"format", 1}, {"channel", "playtest"}, {"build", 12}, {"version", "0.12.0"}},
      {{"channel", "test"}, {"build", 13}, {"version", "0.13.0-test"}, {"notes", "Frost"}}}}};

// Uses EXPECT_TRUE because gtest's fatal assertions only work in functions returning void. On
// failure the test is still marked failed, and the empty map makes the callers' count checks fail.
HostedFiles dev_release_files(const json& releases) {
  auto files = release_files(releases, compiled_service_config(),
                             test::read_file(EW_FIXTURES_DIR "/dev-manifest.key"));
  EXPECT_TRUE(files.ok()) << files.error();
  return files.ok() ? *files : HostedFiles{};
}

// The values one deployment's manifest and game must show.
struct Deployment {
  const char* name;
  const char* manifest_path;
  std::int64_t build;
  const char* version;
};

TEST(DevDownloadHost, EachDeploymentOffersItsOwnGameUnderASignedManifest) {
  const auto& service = compiled_service_config();
  const auto files = dev_release_files(kReleases);
  const Deployment deployments[] = {{"playtest", "/latest.json", 12, "0.12.0"},
                                    {"test", "/test/latest.json", 13, "0.13.0-test"}};
  for (const auto& deployment : deployments) {
    SCOPED_TRACE(deployment.name);
    ASSERT_EQ(files.count(deployment.manifest_path), 1u);
    const auto manifest = check_manifest(service, deployment.name, files.at(deployment.manifest_path).bytes);
    ASSERT_TRUE(manifest.ok()) << net_error_text(manifest.error());
    EXPECT_EQ(manifest->build, deployment.build);
    EXPECT_EQ(manifest->version, deployment.version);
    const auto windows = windows_platform_entry(*manifest);
    ASSERT_TRUE(windows.has_value());
    // Checking the host first is what lets the next line strip a fixed prefix.
    ASSERT_TRUE(is_download_url(service, windows->url)) << windows->url;

    const std::string path = windows->url.substr(("https://" + service.download_host).size());
    ASSERT_EQ(files.count(path), 1u) << path;
    const auto& archive = files.at(path).bytes;
    EXPECT_EQ(archive.size(), windows->size);
    EXPECT_EQ(sha256_hex(archive), windows->sha256);

    // The launcher's own unpacker finds the game in it, and the game runs.
    test::TempDir dir;
    test::write_file(dir / "game.zip", archive);
    // The progress callback ignores its three arguments.
    ASSERT_TRUE(unpack_archive(dir / "game.zip", dir / "stage", windows->size, [](auto, auto, auto) {}).ok());
    const auto game = dir / "stage" / "Emberwake";
    EXPECT_TRUE(looks_like_game(game));
    EXPECT_EQ(read_build(game), deployment.build);
    EXPECT_EQ(test::read_file(game / "Emberwake_Data" / "version.txt"),
              std::string(deployment.version) + "\n");
    ASSERT_EQ(test::run_program({game_exe(game)->string()}).exit_code, 0);
    // rfind at position 0 tests for a prefix: the file must start with, for example, "Emberwake
    // build 12 started ".
    EXPECT_EQ(test::read_file(game / "started.txt")
                  .rfind("Emberwake build " + std::to_string(deployment.build) + " started ", 0),
              0u);
  }
}

// Two separate calls must give identical archive bytes for the same releases.
TEST(DevDownloadHost, TheSameReleasesGiveTheSameArchives) {
  const auto first = dev_release_files(kReleases);
  const auto second = dev_release_files(kReleases);
  EXPECT_EQ(first.at("/builds/playtest/emberwake-12.zip").bytes,
            second.at("/builds/playtest/emberwake-12.zip").bytes);
}

TEST(DevDownloadHost, ReleasesWithoutDeploymentOrBuildAreRefused) {
  // In order: no deployments, deployments as an object, no channel, no build, the build as a
  // string, and a deployment that is a string rather than an object.
  const json cases[] = {
      json::object(),
      {{"deployments", json::object()}},
      {{"deployments", {{{"build", 12}}}}},
      {{"deployments", {{{"channel", "playtest"}}}}},
      {{"deployments", {{{"channel", "playtest"}, {"build", "12"}}}}},
      {{"deployments", {"playtest"}}},
  };
  for (const auto& releases : cases) {
    SCOPED_TRACE(releases.dump());
    EXPECT_FALSE(release_files(releases, compiled_service_config(),
                               test::read_file(EW_FIXTURES_DIR "/dev-manifest.key"))
                     .ok());
  }
  // Valid releases with a key that cannot be read are refused too.
  EXPECT_FALSE(release_files(kReleases, compiled_service_config(), "not a key").ok());
}

TEST(DevDownloadHost, ContentIsServedAtItsPathWithItsMediaType) {
  test::TempDir dir;
  const std::pair<const char*, const char*> files[] = {
      {"news/index.json", "application/json"},    {"news/pictures/a.webp", "image/webp"},
      {"news/pictures/b.png", "image/png"},       {"news/pictures/c.jpg", "image/jpeg"},
      {"readme.txt", "application/octet-stream"},
  };
  for (const auto& [path, type] : files) test::write_file(dir / path, path);
  const auto content = load_content(dir.path());
  ASSERT_TRUE(content.ok()) << content.error();
  // Every file is loaded, including readme.txt with its unlisted extension, which gets
  // application/octet-stream.
  EXPECT_EQ(content->size(), std::size(files));
  for (const auto& [path, type] : files) {
    SCOPED_TRACE(path);
    const auto found = content->find("/" + std::string(path));
    ASSERT_NE(found, content->end());
    EXPECT_EQ(found->second.content_type, type);
    EXPECT_EQ(found->second.bytes, path);
  }
  // A folder that does not exist is an error, not an empty set.
  EXPECT_FALSE(load_content(dir / "missing").ok());
}

}  // namespace
}  // namespace ew::dev
