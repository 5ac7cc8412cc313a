/*
 * Assembles the start-up configuration from the compiled-in page and icon tables, and refuses to
 * start when the page files lack an index page.
 */
#include "shell/app_context.h"

#include <charconv>

namespace ew {
namespace {

// Icon keys look like "/48x48.png"; the size is the number before the 'x'.
std::vector<WindowIcon> window_icons(const PageTable& table) {
  std::vector<WindowIcon> icons;
  for (const auto& file : table.files) {
    int size = 0;
    const auto name = file.key.substr(1);
    // from_chars stops at the first non-digit: "48x48.png" yields 48; a key not starting with a
    // digit, or giving 0, is skipped.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), size);
    if (error != std::errc() || size <= 0) continue;
    auto png = decompress(file);
    // One icon that fails to decompress drops them all, leaving the window without icons.
    if (!png) return {};
    icons.push_back({size, std::move(*png)});
  }
  return icons;
}

}  // namespace

std::string content_security_policy() {
  return "default-src 'self'; img-src 'self' data:; style-src 'self'; font-src 'self'; script-src 'self'; "
         "connect-src " +
         std::string(kIpcSources);
}

Result<AppContext, std::string> build_app_context() {
  AppContext context;
  context.page_origin = std::string(kPageOrigin);
  context.policy = content_security_policy();
  context.pages = &ui_page_table();
  if (find_exact(*context.pages, "/index.html") == nullptr) {
    return fail(std::string("the page files hold no /index.html"));
  }
  context.icons = window_icons(window_icon_table());
  context.bridge_script = bridge_script();
  return context;
}

}  // namespace ew
