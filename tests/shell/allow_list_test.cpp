/*
 * Tests the rules for what the launcher's page may do. route_page_call sorts a call by its name
 * into a command, a granted shell operation or a refusal; is_on_origin checks a URL against the
 * page origin; and may_navigate decides where the window may go. A call is routed only when it
 * comes from the main window on a page at the origin.
 */
#include "shell/allow_list.h"

#include <gtest/gtest.h>

namespace ew {
namespace {

constexpr std::string_view kOrigin = "emberwake://launcher";
constexpr std::string_view kPage = "emberwake://launcher/index.html";

// Names without the shell: prefix pass unchecked, even empty or unknown ones, so rejecting them is
// left to the dispatcher.
TEST(AllowList, PageCommandsPassByNameForTheDispatcherToMatch) {
  for (const char* name : {"boot", "install_game", "Play", "no_such_command", ""}) {
    const auto route = route_page_call({"main", kPage}, kOrigin, name);
    EXPECT_EQ(route.kind, CallRoute::Kind::command) << name;
  }
}

// operation_name must give back exactly the name that routed to each operation.
TEST(AllowList, GrantsOnlyTheWindowAndEventOperations) {
  const std::pair<const char*, ShellOperation> granted[] = {
      {"shell:window.minimize", ShellOperation::minimize},
      {"shell:window.close", ShellOperation::close},
      {"shell:window.start_dragging", ShellOperation::start_dragging},
      {"shell:window.toggle_maximize", ShellOperation::toggle_maximize},
      {"shell:event.listen", ShellOperation::listen},
      {"shell:event.unlisten", ShellOperation::unlisten},
  };
  for (const auto& [name, operation] : granted) {
    const auto route = route_page_call({"main", kPage}, kOrigin, name);
    EXPECT_EQ(route.kind, CallRoute::Kind::operation) << name;
    EXPECT_EQ(route.operation, operation) << name;
    EXPECT_EQ(operation_name(operation), name);
  }
  for (const char* name :
       {"shell:dialog.open", "shell:dialog.save", "shell:dialog.message", "shell:dialog.ask",
        "shell:window.set_title", "shell:Window.close", "shell:window.close ", "shell:"}) {
    const auto route = route_page_call({"main", kPage}, kOrigin, name);
    EXPECT_EQ(route.kind, CallRoute::Kind::refused) << name;
    EXPECT_NE(route.refusal.find(name), std::string::npos) << route.refusal;
  }
}

// Each caller fails one condition: another host, a host that only begins like the origin's,
// another scheme, an empty URL or another window label. A command and an operation are refused
// alike.
TEST(AllowList, RefusesEveryCallFromElsewhere) {
  const PageCaller callers[] = {
      {"main", "https://example.com/index.html"},
      {"main", "emberwake://launcher.example/index.html"},
      {"main", "emberwake://launcherx"},
      {"main", "file:///tmp/index.html"},
      {"main", ""},
      {"other", kPage},
  };
  for (const auto& caller : callers) {
    for (const char* name : {"boot", "shell:window.close"}) {
      EXPECT_EQ(route_page_call(caller, kOrigin, name).kind, CallRoute::Kind::refused)
          << caller.window_label << " " << caller.page_url << " " << name;
    }
  }
}

// The host must end where the origin ends, followed by nothing, /, ? or #. A longer or shorter
// host, a port or an upper-case scheme does not match, and an empty origin matches nothing.
TEST(AllowList, OriginMatchesWholeHostOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"emberwake://launcher", true},     {"emberwake://launcher/", true},
      {"emberwake://launcher?x", true},   {"emberwake://launcher#x", true},
      {"emberwake://launcher.x/", false}, {"emberwake://launcher:80/", false},
      {"emberwake://launche", false},     {"EMBERWAKE://launcher/", false},
  };
  for (const auto& [url, on] : cases) EXPECT_EQ(is_on_origin(url, kOrigin), on) << url;
  EXPECT_FALSE(is_on_origin("anything", ""));
}

TEST(AllowList, TheWindowNavigatesOnlyWithinThePageFiles) {
  // Only URLs on the origin pass. A user-info part, a port, an upper-case scheme, a leading space
  // or a missing // each fail, and data, javascript, file and about URLs never pass.
  const std::pair<const char*, bool> cases[] = {
      {"emberwake://launcher/index.html", true},
      {"emberwake://launcher/", true},
      {"emberwake://launcher", true},
      {"emberwake://launcher/index.html?x=1#top", true},
      {"emberwake://launcher/../../etc/passwd", true},  // the page files never leave their table
      {"https://example.com/", false},
      {"https://launcher/", false},
      {"http://127.0.0.1:8443/news", false},
      {"data:text/html,<script>1</script>", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"emberwake-ipc://localhost", false},
      {"emberwake://launcher.example.com/", false},
      {"emberwake://launcher@example.com/", false},
      {"emberwake://launcher:443/", false},
      {"EMBERWAKE://launcher/", false},
      {" emberwake://launcher/", false},
      {"emberwake:launcher/", false},
      {"", false},
  };
  // Opening a new window is refused for every URL, even the page's own.
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(may_navigate(NavigationKind::in_window, url, kOrigin), allowed) << url;
    EXPECT_FALSE(may_navigate(NavigationKind::new_window, url, kOrigin)) << url;
  }
  // With an empty origin even the page URL is refused.
  EXPECT_FALSE(may_navigate(NavigationKind::in_window, "emberwake://launcher/", ""));
}

}  // namespace
}  // namespace ew
