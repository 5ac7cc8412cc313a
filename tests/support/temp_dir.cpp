/*
 * Creates a folder named ew-test- plus a random number under the system temp folder and keeps its
 * canonical path. It tries up to 100 names, since create_directory returns false for one that
 * already exists. The destructor adds owner access to everything below, skipping symlinks, then
 * removes the tree. Errors only stop it and never throw.
 */
#include "support/temp_dir.h"

#include <random>
#include <stdexcept>

namespace ew::test {

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("ew-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests make folders unreadable on purpose; give access back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink())
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
  }
  std::filesystem::remove_all(path_, error);
}

}  // namespace ew::test
