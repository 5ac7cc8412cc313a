/*
 * Builds the shared fixtures for the game tests: service settings that carry the development
 * verification key and signing-domain text, manifests signed with the matching private key,
 * manifest bodies that describe an archive by its size and SHA-256, and zip archives built in
 * memory. ZipBuilder only collects entries as its methods are called. bytes() hands all of them to
 * libzip in the order they were added and reads the finished archive back from an in-memory
 * source. write() stores that same result in a file. Fixture files are read from EW_FIXTURES_DIR.
 */
#include "game/game_fixtures.h"

#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "manifest-sign/manifest_signer.h"
#include "support/https_server.h"
#include "support/test_files.h"

namespace ew::test {
namespace {

std::string fixture(const std::string& name) {
  return read_file(std::filesystem::path(EW_FIXTURES_DIR) / name);
}

// Maps the builder's method to libzip's code. Any value other than stored or deflated becomes
// bzip2.
zip_int32_t compression(ZipBuilder::Method method) {
  if (method == ZipBuilder::Method::stored) return ZIP_CM_STORE;
  if (method == ZipBuilder::Method::deflated) return ZIP_CM_DEFLATE;
  return ZIP_CM_BZIP2;
}

}  // namespace

ServiceConfig dev_service() {
  ServiceConfig service;
  service.download_host = "dl.emberwake.test";
  service.api_host = "api.emberwake.test";
  service.manifest_key_pem = fixture("dev-manifest.pub.pem");
  service.signing_domain = "emberwake-manifest\n";
  return service;
}

// Keeps the server's own hosts and replaces only the key and the signing-domain text, so these
// settings match what signed_manifest signs with.
ServiceConfig dev_service_on(const HttpsServer& server) {
  auto service = server.service_config();
  const auto dev = dev_service();
  service.manifest_key_pem = dev.manifest_key_pem;
  service.signing_domain = dev.signing_domain;
  return service;
}

std::string dev_private_key() { return fixture("dev-manifest.key"); }

std::string signed_manifest(const std::string& body) {
  // The domain text must equal the one dev_service sets. A signing failure surfaces as a
  // runtime_error that carries the signer's message.
  const auto sig = sign_manifest_body(dev_private_key(), "emberwake-manifest\n", body);
  if (!sig) throw std::runtime_error(sig.error());
  return manifest_document(*sig, body);
}

std::string sha256_hex(const std::string& bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hex_lower(hash.finish());
}

std::string windows_manifest_body(const std::string& deployment, std::int64_t build, const std::string& url,
                                  const std::string& archive, const std::string& extra) {
  const nlohmann::json windows = {{"url", url}, {"size", archive.size()}, {"sha256", sha256_hex(archive)}};
  // nlohmann::json orders object keys alphabetically when it dumps, so the body does not follow
  // this list's order. Build 7 gives version "1.7".
  std::string body = nlohmann::json{{"channel", deployment},
                                    {"build", build},
                                    {"version", "1." + std::to_string(build)},
                                    {"notes", "notes"},
                                    {"platforms", {{"windows", windows}}}}
                         .dump();
  // A dumped object always ends in '}', so extra lands just inside it. With extra set to ,"x":1
  // the body ends in ,"x":1}.
  body.insert(body.size() - 1, extra);
  return body;
}

std::string manifest_path(const std::string& deployment) {
  // The playtest deployment's manifest sits at the host's root. Any other deployment, say nightly,
  // gets /nightly/latest.json.
  return deployment == "playtest" ? "/latest.json" : "/" + deployment + "/latest.json";
}

std::string game_zip(const std::string& build) {
  // Two folders and three files, all under one top folder. level.bin holds 5000 repeated bytes,
  // and build.txt holds the build text exactly as given.
  return ZipBuilder()
      .folder("Emberwake/")
      .folder("Emberwake/Emberwake_Data/")
      .file("Emberwake/Emberwake.exe", "program " + build)
      .file("Emberwake/Emberwake_Data/level.bin", std::string(5000, 'L'))
      .file("Emberwake/build.txt", build)
      .bytes();
}

void make_game_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "Emberwake_Data");
  write_file(folder / "Emberwake.exe", "game");
}

ZipBuilder& ZipBuilder::file(std::string name, std::string data, Method method) {
  entries_.push_back({std::move(name), std::move(data), method});
  return *this;
}

ZipBuilder& ZipBuilder::unix_file(std::string name, std::string data, std::uint32_t mode) {
  entries_.push_back({std::move(name), std::move(data), Method::deflated, true, mode});
  return *this;
}

ZipBuilder& ZipBuilder::folder(std::string name) {
  entries_.push_back({std::move(name), {}, Method::stored});
  return *this;
}

ZipBuilder& ZipBuilder::encrypted_file(std::string name, std::string data, Cipher cipher) {
  entries_.push_back({std::move(name), std::move(data), Method::deflated, false, 0, cipher});
  return *this;
}

ZipBuilder& ZipBuilder::symlink(std::string name, std::string target) {
  // The target path is stored as the entry's data. bytes() records the mode in the Unix external
  // attributes, and the S_IFLNK type bits there mark the entry as a link.
  entries_.push_back({std::move(name), std::move(target), Method::stored, true, S_IFLNK | 0777});
  return *this;
}

std::string ZipBuilder::bytes() const {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip_source_buffer_create failed");
  zip_source_keep(buffer);  // the bytes are read back after the archive is closed
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    throw std::runtime_error("zip_open_from_source failed");
  }
  for (const auto& entry : entries_) {
    // freep 0 leaves the data owned by the builder. libzip reads the data at zip_close, which
    // works because entries_ outlives the archive within this call.
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error(zip_strerror(archive));
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, compression(entry.method), 0);
    // Unix readers take the mode from the top 16 bits of the external attributes, so a mode of
    // 0100755 is stored as 0100755 << 16.
    if (entry.has_mode) zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, entry.mode << 16);
    if (entry.cipher != Cipher::none) {
      const zip_uint16_t cipher = entry.cipher == Cipher::pkware ? ZIP_EM_TRAD_PKWARE : ZIP_EM_AES_256;
      // Every encrypted entry shares one fixed password, and no reader is given it.
      if (zip_file_set_encryption(archive, at, cipher, "not-given-to-the-reader") != 0)
        throw std::runtime_error(zip_strerror(archive));
    }
  }
  // Closing writes the whole archive into buffer. On failure the message is copied before
  // zip_discard frees the archive that owns it.
  if (zip_close(archive) != 0) {
    const std::string text = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    throw std::runtime_error(text);
  }
  std::string bytes;
  // The closed source is reopened to read it back: seek to the end for the length, return to the
  // start, then read that many bytes. If the source cannot be opened, the result is empty.
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
  }
  // Drops the reference that zip_source_keep added, which the closed archive no longer shares.
  zip_source_free(buffer);
  return bytes;
}

void ZipBuilder::write(const std::filesystem::path& path) const { write_file(path, bytes()); }

}  // namespace ew::test
