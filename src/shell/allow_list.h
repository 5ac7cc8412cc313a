#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ew {

// The shell's own operations that the page may call; everything else of the shell is refused.
enum class ShellOperation { minimize, close, start_dragging, toggle_maximize, listen, unlisten };

// The name under which the page calls an operation, "shell:" and the operation.
std::string_view operation_name(ShellOperation operation);
std::optional<ShellOperation> granted_operation(std::string_view name);

// Where a call comes from: the label of its window and the address of the page in its web view.
struct PageCaller {
  std::string_view window_label;
  std::string_view page_url;
};

struct CallRoute {
  enum class Kind { command, operation, refused };
  Kind kind = Kind::refused;
  ShellOperation operation = ShellOperation::close;  // when kind is operation
  std::string refusal;                               // when kind is refused
};

// True when the address lies on the origin: the origin itself, or followed by '/', '?' or '#'.
bool is_on_origin(std::string_view url, std::string_view origin);

// How the web view asks to go somewhere: in its own window (a link, a script, a dropped address)
// or in a new one.
enum class NavigationKind { in_window, new_window };

// Whether the web view may follow a navigation: only to the page's own files, and never into a
// new window. Everything else (the network, data:, javascript:, file:, about:) stays out.
bool may_navigate(NavigationKind kind, std::string_view url, std::string_view page_origin);

// Decides what a page call may reach: calls from the window "main" showing the page's own files
// reach the launcher's commands by name and the granted operations; any other call is refused.
CallRoute route_page_call(const PageCaller& caller, std::string_view page_origin, std::string_view name);

}  // namespace ew
