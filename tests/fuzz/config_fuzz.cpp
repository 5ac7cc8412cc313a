// Any bytes either give no record or a record that survives a save and reload unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config_file.h"
#include "core/config_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto config = ew::parse_config(bytes);
  if (config && ew::parse_config(ew::render_config(*config)) != config) std::abort();
  return 0;
}
