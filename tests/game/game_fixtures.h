#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/service_config.h"

namespace ew::test {

// The development service settings: download host dl.emberwake.test, the development
// verification key and the signing-domain text.
ServiceConfig dev_service();

class HttpsServer;

// `server`'s hosts with the development verification key and signing-domain text.
ServiceConfig dev_service_on(const HttpsServer& server);

// The development Ed25519 private key (PEM) that signs test manifests.
std::string dev_private_key();

// The manifest document for `body`, signed with the development private key.
std::string signed_manifest(const std::string& body);

// SHA-256 of bytes as lower-case hex.
std::string sha256_hex(const std::string& bytes);

// A manifest body for `deployment` with `build` and a "windows" archive of `archive`'s size and
// digest at `url`; `extra` is appended to its members (start it with a comma).
std::string windows_manifest_body(const std::string& deployment, std::int64_t build, const std::string& url,
                                  const std::string& archive, const std::string& extra = "");

// Where a deployment's manifest lies on the download host.
std::string manifest_path(const std::string& deployment);

// A game archive with the game inside one top folder and `build` in its build.txt.
std::string game_zip(const std::string& build);

// Makes `folder` look like the game: the program file and the data folder.
void make_game_folder(const std::filesystem::path& folder);

// A zip archive written with libzip, one entry at a time in the order added.
class ZipBuilder {
 public:
  enum class Method { stored, deflated, bzip2 };
  enum class Cipher { none, pkware, aes256 };

  ZipBuilder& file(std::string name, std::string data, Method method = Method::deflated);
  // A file whose Unix mode (type and permission bits) is recorded in the archive.
  ZipBuilder& unix_file(std::string name, std::string data, std::uint32_t mode);
  ZipBuilder& folder(std::string name);
  // A deflated file encrypted with a password the reader never has.
  ZipBuilder& encrypted_file(std::string name, std::string data, Cipher cipher);
  // An entry recorded the Unix way as a symbolic link to `target`.
  ZipBuilder& symlink(std::string name, std::string target);

  // The archive's bytes; throws when libzip refuses. (libzip writes nothing for no entries.)
  std::string bytes() const;
  void write(const std::filesystem::path& path) const;

 private:
  struct Entry {
    std::string name;
    std::string data;
    Method method = Method::deflated;
    bool has_mode = false;
    std::uint32_t mode = 0;
    Cipher cipher = Cipher::none;
  };
  std::vector<Entry> entries_;
};

}  // namespace ew::test
