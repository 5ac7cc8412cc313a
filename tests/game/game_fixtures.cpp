#include "game/game_fixtures.h"

#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

#include "manifest-sign/manifest_signer.h"
#include "support/temp_home.h"

namespace ew::test {
namespace {

std::string fixture(const std::string& name) {
  return read_file(std::filesystem::path(EW_FIXTURES_DIR) / name);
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

std::string dev_private_key() { return fixture("dev-manifest.key"); }

std::string signed_manifest(const std::string& body) {
  const auto sig = sign_manifest_body(dev_private_key(), "emberwake-manifest\n", body);
  if (!sig) throw std::runtime_error(sig.error());
  return manifest_document(*sig, body);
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
  entries_.push_back({std::move(name), std::move(data), Method::deflated, false, true, mode});
  return *this;
}

ZipBuilder& ZipBuilder::folder(std::string name) {
  entries_.push_back({std::move(name), {}, Method::stored, true});
  return *this;
}

ZipBuilder& ZipBuilder::symlink(std::string name, std::string target) {
  entries_.push_back({std::move(name), std::move(target), Method::stored, false, true, S_IFLNK | 0777});
  return *this;
}

void ZipBuilder::write(const std::filesystem::path& path) const {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& entry : entries_) {
    zip_int64_t index = -1;
    if (entry.is_folder) {
      zip_source_t* empty = zip_source_buffer(archive, nullptr, 0, 0);
      index = zip_file_add(archive, entry.name.c_str(), empty, ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    }
    if (index < 0) throw std::runtime_error(zip_strerror(archive));
    const auto method = entry.method == Method::stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0);
    if (entry.has_mode) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       entry.mode << 16);
    }
  }
  if (zip_close(archive) != 0) {
    const std::string error = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(error);
  }
}

}  // namespace ew::test
