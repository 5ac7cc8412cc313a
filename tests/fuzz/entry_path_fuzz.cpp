// Whatever the entry name, an accepted path stays inside the unpack folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto path = ew::safe_entry_path(name);
  if (!path) return 0;
  // An accepted path must be relative, with no root name or root directory, such as one from a
  // name starting with '/'.
  if (path->is_absolute() || path->has_root_name() || path->has_root_directory()) std::abort();
  for (const auto& part : *path) {
    const auto text = part.native();
    // Each component must be a plain name: no "..", ".", empty part, backslash or NUL. Joined to
    // the unpack folder, the path then cannot step outside it.
    if (text == ".." || text == "." || text.empty() || text.find('\\') != std::string::npos ||
        text.find('\0') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
