#include "core/record_temporaries.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "core/home.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace ew {
namespace {

constexpr std::string_view kPrefix = "launcher.json.";
constexpr std::string_view kSuffix = ".tmp";

// The process number in a record temporary's name, or nothing for any other name.
std::optional<pid_t> process_of(std::string_view name) {
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  pid_t process = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), process);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return process;
}

}  // namespace

std::filesystem::path record_temporary(const std::filesystem::path& home, pid_t process) {
  return home / (std::string(kPrefix) + std::to_string(process) + std::string(kSuffix));
}

void remove_stale_record_temporaries() {
  const auto home = launcher_home();
  if (!home) return;
  const auto entries = platform::list_folder(*home);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const auto process = process_of(entry.name.native());
    // A folder under such a name is not one, and remove_file leaves it.
    if (process && !platform::process_runs(*process))
      static_cast<void>(platform::remove_file(*home / entry.name));
  }
}

}  // namespace ew
