#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ew::test {

// What `run` answers when run as a user whom file modes stop: root ignores them, so under root it
// runs in a child process of another user, and its answer comes back through a pipe.
std::optional<std::string> as_plain_user(const std::function<std::optional<std::string>()>& run);

}  // namespace ew::test
