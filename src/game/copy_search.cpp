/*
 * Looks for copies of the game in a few places and turns each one into a FoundInstall.
 * search_roots gives the roots in a fixed order, each with a depth. find_game_dirs walks each root
 * depth first. scan_for_installs turns the hits into text, dropping declined paths and repeats, so
 * each path keeps the place of the first root that found it.
 */
#include "game/copy_search.h"

#include <algorithm>

#include "core/game_folder.h"
#include "core/utf8.h"
#include "platform/folders.h"
#include "platform/known_folders.h"

namespace ew {
namespace {

namespace fs = std::filesystem;

// Caps the listing of one folder, so a crowded Downloads folder keeps the search brief.
constexpr std::size_t kMaxEntriesPerFolder = 400;
// A root at depth 2 lists its children at depth 1 and their children at depth 0, which are checked
// but not listed. Folders up to two levels below the root can therefore match.
constexpr int kKnownFolderDepth = 2;

struct SearchRoot {
  const char* place;
  fs::path folder;
  int depth;
};

std::vector<SearchRoot> search_roots(const std::string& install_dir) {
  std::vector<SearchRoot> roots;
  // At depth 0 the stored folder itself is checked, never its subfolders.
  if (!install_dir.empty()) roots.push_back({"previous", fs::path(install_dir), 0});
  if (auto downloads = platform::downloads_folder())
    roots.push_back({"downloads", *downloads, kKnownFolderDepth});
  if (auto desktop = platform::desktop_folder()) roots.push_back({"desktop", *desktop, kKnownFolderDepth});
  if (auto profile = platform::profile_folder())
    roots.push_back({"games", *profile / "Games", kKnownFolderDepth});
  return roots;
}

// Application bundles are not searched. The last name counts even when the path ends with a
// separator.
bool is_app_bundle(const fs::path& folder) {
  fs::path name = folder.filename();
  // Example: "/Apps/Game.app/" has an empty filename, so the name is taken from its parent
  // component, "Game.app".
  if (name.empty()) name = folder.parent_path().filename();
  return name.extension() == ".app";
}

bool is_declined(const std::vector<std::string>& declined, const std::string& text) {
  return std::ranges::find(declined, text) != declined.end();
}

bool is_listed(const std::vector<FoundInstall>& found, const std::string& text) {
  return std::ranges::any_of(found, [&](const FoundInstall& item) { return item.path == text; });
}

}  // namespace

nlohmann::ordered_json to_json(const FoundInstall& install) {
  return {{"path", install.path}, {"build", install.build}, {"place", install.place}};
}

void find_game_dirs(const fs::path& folder, int depth, std::vector<fs::path>& list) {
  // A match is recorded before the depth check, so a root of depth 0 can match, and a game
  // folder's subfolders are never searched.
  if (looks_like_game(folder)) {
    list.push_back(folder);
    return;
  }
  if (depth <= 0 || is_app_bundle(folder)) return;

  const auto entries = platform::list_folder(folder, kMaxEntriesPerFolder);
  // A folder that cannot be listed is skipped, and the rest of the search goes on.
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.kind != platform::EntryKind::folder) continue;  // links are never followed
    if (entry.name.native().starts_with('.')) continue;
    find_game_dirs(folder / entry.name, depth - 1, list);
  }
}

std::vector<FoundInstall> scan_for_installs(const std::string& install_dir,
                                            const std::vector<std::string>& declined) {
  std::vector<FoundInstall> found;
  for (const auto& root : search_roots(install_dir)) {
    std::vector<fs::path> candidates;
    find_game_dirs(root.folder, root.depth, candidates);
    for (const auto& candidate : candidates) {
      // Declined and listed paths are compared in this converted form, which is the same text
      // offered to the player.
      std::string text = to_valid_utf8(candidate.string());
      if (is_declined(declined, text) || is_listed(found, text)) continue;
      // read_build gets the filesystem path rather than the converted text, so a name that is not
      // valid UTF-8 is still read.
      found.push_back({std::move(text), read_build(candidate), root.place});
    }
  }
  return found;
}

}  // namespace ew
