// Signs each input as a manifest body with the development key, so the fuzzer reaches every field
// check; an accepted manifest must hold only values within their documented ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/utf8.h"
#include "game/manifest.h"
#include "manifest-sign/manifest_signer.h"

namespace {

std::string read_text(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool is_lower_hex_digest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string key = read_text(EW_DEV_MANIFEST_KEY);
  static const ew::ServiceConfig service{
      .download_host = "dl.emberwake.test",
      .manifest_key_pem = read_text(EW_DEV_MANIFEST_PUB),
      .signing_domain = "emberwake-manifest\n",
  };
  const std::string body(reinterpret_cast<const char*>(data), size);
  if (!ew::is_valid_utf8(body)) return 0;  // a body travels as a JSON string
  auto sig = ew::sign_manifest_body(key, service.signing_domain, body);
  if (!sig) std::abort();
  const auto manifest = ew::check_manifest(service, "playtest", ew::manifest_document(*sig, body));
  if (!manifest) return 0;
  if (manifest->channel != "playtest" || manifest->build < 1 || manifest->build > 2147483647 ||
      manifest->min_online < 0 || manifest->min_online > manifest->build) {
    std::abort();
  }
  for (const auto& [name, entry] : manifest->platforms) {
    if (entry.size == 0 || !is_lower_hex_digest(entry.sha256)) std::abort();
  }
  return 0;
}
