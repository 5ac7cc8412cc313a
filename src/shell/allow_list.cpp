/*
 * Maps the shell operations the page may call to and from their "shell:" names, and decides which
 * page calls and navigations pass, by comparing strings with one fixed table and the page origin.
 */
#include "shell/allow_list.h"

#include <array>
#include <utility>

namespace ew {
namespace {

constexpr std::string_view kOperationPrefix = "shell:";

// Both lookups read this table alone; a "shell:" name missing here is refused.
constexpr std::array<std::pair<ShellOperation, std::string_view>, 6> kGranted = {{
    {ShellOperation::minimize, "shell:window.minimize"},
    {ShellOperation::close, "shell:window.close"},
    {ShellOperation::start_dragging, "shell:window.start_dragging"},
    {ShellOperation::toggle_maximize, "shell:window.toggle_maximize"},
    {ShellOperation::listen, "shell:event.listen"},
    {ShellOperation::unlisten, "shell:event.unlisten"},
}};

}  // namespace

std::string_view operation_name(ShellOperation operation) {
  for (const auto& [granted, name] : kGranted) {
    if (granted == operation) return name;
  }
  // Reached only for a value missing from the table, giving an empty name.
  return {};
}

std::optional<ShellOperation> granted_operation(std::string_view name) {
  for (const auto& [granted, granted_name] : kGranted) {
    if (granted_name == name) return granted;
  }
  return std::nullopt;
}

bool is_on_origin(std::string_view url, std::string_view origin) {
  if (origin.empty() || !url.starts_with(origin)) return false;
  const auto rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool may_navigate(NavigationKind kind, std::string_view url, std::string_view page_origin) {
  return kind == NavigationKind::in_window && is_on_origin(url, page_origin);
}

CallRoute route_page_call(const PageCaller& caller, std::string_view page_origin, std::string_view name) {
  using Kind = CallRoute::Kind;
  // The label and origin are checked before the name, so a call from anywhere else is refused
  // whatever it asks for.
  if (caller.window_label != "main" || !is_on_origin(caller.page_url, page_origin)) {
    return {Kind::refused, {}, "calls are accepted only from the launcher's own page"};
  }
  // Names without the prefix are routed as commands; whether such a command exists is not checked
  // here.
  if (!name.starts_with(kOperationPrefix)) return {Kind::command, {}, {}};
  if (const auto operation = granted_operation(name)) return {Kind::operation, *operation, {}};
  return {Kind::refused, {}, "operation " + std::string(name) + " is not allowed"};
}

}  // namespace ew
