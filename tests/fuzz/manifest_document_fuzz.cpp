// The outer manifest document is not signed: any host on the way can send any bytes. Each gives a
// failure the callers know (a reader text or one of the check words), never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "game/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ew::ServiceConfig service{.download_host = "dl.emberwake.test"};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto manifest = ew::check_manifest(service, "playtest", bytes);
  if (manifest) std::abort();  // no key: nothing can verify
  const auto& error = manifest.error();
  if (error.kind != ew::NetError::Kind::other) std::abort();
  if (error.text != "unsigned" && error.text != "bad signature" && error.text != "key" &&
      !is_reader_text(error.text)) {
    std::abort();
  }
  return 0;
}
