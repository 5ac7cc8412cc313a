#include "game/install_pipeline.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/game_folder.h"
#include "game/download.h"
#include "game/file_list.h"
#include "game/staging_names.h"
#include "game/swap.h"
#include "game/unpack.h"
#include "game/write_error.h"
#include "net/net_url.h"
#include "platform/file_lock.h"
#include "platform/folders.h"

namespace ew {

using platform::create_folders;
using platform::remove_tree;

namespace {

// As long as a check waits for an install: checks are quick, and a player's install should not
// fail for one.
constexpr std::chrono::seconds kCheckPatience{2};

// The path exists (links followed) and is neither the game nor an empty folder. A disk that
// fails to show whether it is the game fails it.
Result<bool, InstallFault> holds_something_else(const std::filesystem::path& dir) {
  if (!platform::entry_info(dir, platform::Links::follow)) return false;
  const auto game = game_folder_test(dir);
  if (!game) return fail(unreadable_fault(game.error()));
  if (*game) return false;
  const auto listing = platform::list_folder(dir, 1);
  return !listing || !listing->empty();
}

// A full disk's failure tells what the install needs, at least the archive, and what is free in
// `folder`.
void tell_space(InstallFault& fault, std::uint64_t archive, const std::filesystem::path& folder) {
  fault.needed = std::max(fault.needed, archive);
  if (const auto free = platform::free_space(folder)) fault.free = *free;
}

}  // namespace

Result<std::filesystem::path, InstallFault> install_pipeline(const ServiceConfig& service, Runtime& runtime,
                                                             const PlatformBuild& build,
                                                             const ProgressFn& progress,
                                                             const std::filesystem::path& staging) {
  const auto archive = staging / "download.zip";
  if (auto done = download_archive(service, build, archive, progress); !done)
    return fail(std::move(done).error());
  const auto stage = staging / "stage";
  if (auto unpacked = unpack_to_disk(runtime, archive, stage, build.size, progress); !unpacked) {
    return fail(std::move(unpacked).error());
  }
  auto root = find_game_root(stage);
  if (!root) return fail(unreadable_fault(root.error()));
  auto found = std::move(root).value();
  if (!found) return fail(InstallFault{.kind = InstallFault::Kind::layout});
  return std::move(*found);
}

StagedGame::StagedGame(platform::FileLock lock, std::filesystem::path staging, std::filesystem::path root,
                       std::filesystem::path dir)
    : lock_(std::move(lock)), staging_(std::move(staging)), root_(std::move(root)), dir_(std::move(dir)) {}

StagedGame::StagedGame(StagedGame&& other) noexcept
    : lock_(std::move(other.lock_)),
      staging_(std::exchange(other.staging_, {})),
      root_(std::move(other.root_)),
      dir_(std::move(other.dir_)) {}

StagedGame::~StagedGame() {
  // Before the lock goes: another install may take the folder the moment it is free.
  if (!staging_.empty()) remove_tree(staging_);
}

Result<StagedGame, InstallFault> install_into_folder(const ServiceConfig& service, Runtime& runtime,
                                                     const PlatformBuild& build,
                                                     const std::filesystem::path& dir,
                                                     const ProgressFn& progress) {
  using Kind = InstallFault::Kind;
  if (!is_download_url(service, build.url)) return fail(InstallFault{.kind = Kind::not_download_url});
  const auto taken = holds_something_else(dir);
  if (!taken) return fail(taken.error());
  if (*taken) return fail(InstallFault{.kind = Kind::folder_not_empty});

  const auto staging = staging_folder_for(dir);
  if (const auto error = create_folders(staging.parent_path())) {
    return fail(write_error(error, staging.parent_path()));
  }
  // Held before the staging folder is touched: it may be another run's. A check of the folder is
  // waited for, another launcher's a short while; another launcher's install is not.
  const auto lock_path = install_lock_for(dir);
  auto lock = platform::lock_file(lock_path, kCheckPatience);
  if (!lock) {
    if (lock.error() == std::errc::resource_unavailable_try_again) {
      return fail(InstallFault{.kind = Kind::folder_in_use});
    }
    return fail(write_error(lock.error(), lock_path));
  }
  remove_tree(staging);
  // A failed run answers once its staging folder is gone, so that a full disk's text tells what is
  // free without the install's own files.
  const auto failed = [&](InstallFault fault) {
    remove_tree(staging);
    if (out_of_space(fault)) tell_space(fault, build.size, staging.parent_path());
    return fail(std::move(fault));
  };
  if (const auto error = create_folders(staging)) return failed(write_error(error, staging));
  auto root = install_pipeline(service, runtime, build, progress, staging);
  if (!root) return failed(std::move(root).error());
  return StagedGame(std::move(*lock), staging, std::move(*root), dir);
}

}  // namespace ew
