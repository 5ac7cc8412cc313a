#include "game/check_files.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/home.h"
#include "game/file_list.h"
#include "game/staging_names.h"
#include "platform/file_lock.h"

namespace ew {
namespace {

// Long enough for an install to finish its swap and record, short enough to keep "Checking" brief.
constexpr std::chrono::seconds kInstallPatience{2};

}  // namespace

Answer check_files(CommandContext& context, const nlohmann::json&) {
  const std::string folder = context.app.lock()->install_dir;
  if (folder.empty()) return Answer::resolve({{"known", false}, {"bad", 0}});

  // An install into the folder is waited for a short while, and the list is read after it: the
  // install replaces it while it holds the lock. After that, or where no lock file can be made (the
  // parent is gone or not ours), the files are compared as they are. Checks share the lock, and an
  // install of this launcher waits for them.
  const auto held = platform::lock_file_shared(install_lock_for(folder), kInstallPatience);
  std::string dir;
  FileList files;  // shared with the record, not copied
  {
    auto config = context.app.lock();
    dir = config->install_dir;
    files = config->files;
  }
  if (dir.empty() || files.empty()) return Answer::resolve({{"known", false}, {"bad", 0}});
  const auto bad = verify_installed_files(context.runtime, dir, files.entries());
  if (!bad.empty()) {
    log_line("check files: " + std::to_string(bad.size()) + " changed or missing, first " + bad.front());
  }
  return Answer::resolve({{"known", true}, {"bad", bad.size()}});
}

}  // namespace ew
