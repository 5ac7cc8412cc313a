#include "game/check_files.h"

#include <future>
#include <string>
#include <vector>

#include "core/home.h"
#include "game/file_list.h"

namespace ew {

Answer check_files(CommandContext& context, const nlohmann::json&) {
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
