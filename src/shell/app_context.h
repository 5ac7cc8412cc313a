#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/launcher_version.h"
#include "platform/result.h"
#include "shell/page_files.h"

namespace ew {

struct AppIdentity {
  std::string_view product_name = "Emberwake Launcher";
  std::string_view version = kLauncherVersion;
  std::string_view identifier = "com.playemberwake.launcher";
};

struct WindowSettings {
  std::string_view label = "main";
  std::string_view title = "Emberwake";
  std::string_view start_page = "index.html";
  int width = 1280;
  int height = 760;
  int min_width = 1024;
  int min_height = 640;
  bool resizable = true;
  bool decorated = false;  // the page draws its own window buttons and drag strip
  bool centred = true;
};

// A square window icon as PNG bytes.
struct WindowIcon {
  int size = 0;
  std::string png;
};

// The page's files are served under this scheme and origin; the script bridge's channel is
// named in the policy's connect-src and nothing else can be reached from the page.
inline constexpr std::string_view kPageScheme = "emberwake";
inline constexpr std::string_view kPageOrigin = "emberwake://launcher";
inline constexpr std::string_view kIpcSources = "emberwake-ipc: emberwake-ipc://localhost";

// The compiled-in application configuration, built once at start-up.
struct AppContext {
  AppIdentity identity;
  WindowSettings window;
  std::string page_origin;
  std::string policy;
  const PageTable* pages = nullptr;
  std::vector<WindowIcon> icons;  // empty when they could not be read; the window then has none
  std::string_view bridge_script;
};

// The policy of the page document before its script hash is added.
std::string content_security_policy();

// The page files and window icons compiled into the program.
const PageTable& ui_page_table();
const PageTable& window_icon_table();
std::string_view bridge_script();

Result<AppContext, std::string> build_app_context();

}  // namespace ew
