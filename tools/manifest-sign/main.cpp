// emberwake-manifest-sign KEY_PEM BODY_FILE: signs an update-manifest body with an Ed25519
// private key over the compiled-in signing-domain text and prints the manifest document.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "core/service_config.h"
#include "manifest-sign/manifest_signer.h"

namespace {

// Exit status for a wrong argument count; kFailed covers unreadable files and failed signing.
constexpr int kUsage = 64;
constexpr int kFailed = 1;

// Raw bytes of the file; nullopt when it cannot be opened or a read sets badbit; an empty file
// gives an empty string.
std::optional<std::string> read_whole(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: emberwake-manifest-sign KEY_PEM BODY_FILE\n";
    return kUsage;
  }
  const auto key = read_whole(argv[1]);
  const auto body = read_whole(argv[2]);
  if (!key || !body) {
    // Both files are read before the check; when both fail, the key path is the one reported.
    std::cerr << "emberwake-manifest-sign: cannot read " << (key ? argv[2] : argv[1]) << "\n";
    return kFailed;
  }
  // The signature covers the body bytes exactly as read, trailing newline included.
  const auto sig = ew::sign_manifest_body(*key, ew::compiled_service_config().signing_domain, *body);
  if (!sig) {
    std::cerr << "emberwake-manifest-sign: " << sig.error() << "\n";
    return kFailed;
  }
  std::cout << ew::manifest_document(*sig, *body) << "\n";
  return 0;
}
