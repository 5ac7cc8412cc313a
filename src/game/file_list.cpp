#include "game/file_list.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "core/sha256.h"
#include "core/utf8.h"
#include "platform/folders.h"

namespace ew {
namespace {

constexpr std::size_t kMaxJobs = 8;

std::optional<std::uint64_t> file_size_following_links(const std::filesystem::path& path) {
  const auto info = platform::entry_info(path, platform::Links::follow);
  if (!info) return std::nullopt;
  return info->size;
}

// The file's digest as the record keeps it; nothing when it cannot be read.
std::optional<RecordedDigest> recorded_digest_of(const std::filesystem::path& path) {
  const auto digest = sha256_file_digest(path);
  if (!digest) return std::nullopt;
  return RecordedDigest(*digest);
}

// The size and digest of the file at `path` as `entry`'s, or why it could not be read.
std::optional<UnreadablePath> read_entry(const std::filesystem::path& path, FileEntry& entry) {
  const auto info = platform::entry_info(path, platform::Links::follow);
  if (!info) return UnreadablePath{path, info.error()};
  const auto digest = sha256_file_digest(path);
  if (!digest) return UnreadablePath{path, digest.error()};
  entry.size = info->size;
  entry.sha256 = RecordedDigest(*digest);
  return std::nullopt;
}

// `path` relative to `root` by components; nothing when `root` is not a prefix of it.
std::optional<std::filesystem::path> relative_to(const std::filesystem::path& path,
                                                 const std::filesystem::path& root) {
  auto at = path.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;  // a trailing separator of root
    if (at == path.end() || *at != part) return std::nullopt;
    ++at;
  }
  std::filesystem::path relative;
  for (; at != path.end(); ++at) relative /= *at;
  return relative;
}

// Runs work(0) to work(count - 1) side by side on the pool for blocking work and waits for all.
void for_each_on_blocking_pool(Runtime& runtime, std::size_t count,
                               const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next = 0;
  const auto take_until_done = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  const std::size_t jobs =
      std::min({count, kMaxJobs, std::max<std::size_t>(2, std::thread::hardware_concurrency())});
  std::vector<std::future<void>> running;
  running.reserve(jobs);
  for (std::size_t i = 0; i < jobs; ++i) running.push_back(runtime.spawn_blocking(take_until_done));
  // Every job ends before the shared counter goes out of scope, even when one of them failed.
  for (auto& job : running) job.wait();
  for (auto& job : running) job.get();
}

}  // namespace

InstallFault unreadable_fault(const UnreadablePath& failure) {
  return {.kind = InstallFault::Kind::unreadable, .error = failure.error, .detail = failure.path.string()};
}

Result<void, UnreadablePath> walk_files(const std::filesystem::path& folder,
                                        const std::function<void(const std::filesystem::path&)>& found) {
  const auto entries = platform::list_folder(folder);
  if (!entries) return fail(UnreadablePath{folder, entries.error()});
  for (const auto& entry : *entries) {
    const auto path = folder / entry.name;
    auto kind = entry.kind;
    if (kind == platform::EntryKind::unknown) {
      const auto info = platform::entry_info(path, platform::Links::keep);
      if (!info) return fail(UnreadablePath{path, info.error()});
      kind = info->kind;
    }
    switch (kind) {
      case platform::EntryKind::folder:
        if (auto walked = walk_files(path, found); !walked) return walked;
        break;
      case platform::EntryKind::link: break;
      case platform::EntryKind::unknown:
      case platform::EntryKind::file:
      case platform::EntryKind::other: found(path); break;
    }
  }
  return {};
}

Result<std::vector<FileEntry>, InstallFault> scan_files(Runtime& runtime, const std::filesystem::path& root) {
  // Only the list itself is kept: each file's path is made again from its entry, or, where its
  // name is not valid UTF-8, from the few names kept aside.
  std::vector<FileEntry> entries;
  std::unordered_map<std::size_t, std::filesystem::path> unlike_text;
  bool outside = false;
  const auto walked = walk_files(root, [&](const std::filesystem::path& path) {
    auto relative = relative_to(path, root);
    if (!relative) {
      outside = true;
      return;
    }
    auto text = to_valid_utf8(relative->generic_string());
    if (text != relative->native()) unlike_text.emplace(entries.size(), std::move(*relative));
    entries.push_back({std::move(text), 0, {}});
  });
  if (!walked) return fail(unreadable_fault(walked.error()));
  if (outside) return fail(InstallFault{.kind = InstallFault::Kind::prefix_not_found});
  // The first file in list order that could not be read, whichever worker met it first.
  std::mutex failure_lock;
  std::size_t failed_at = entries.size();
  std::optional<UnreadablePath> failure;
  for_each_on_blocking_pool(runtime, entries.size(), [&](std::size_t i) {
    const auto kept = unlike_text.find(i);
    const auto path =
        root / (kept != unlike_text.end() ? kept->second : std::filesystem::path(entries[i].path));
    auto unreadable = read_entry(path, entries[i]);
    if (!unreadable) return;
    const std::scoped_lock hold(failure_lock);
    if (i < failed_at) {
      failed_at = i;
      failure = std::move(unreadable);
    }
  });
  if (failure) return fail(unreadable_fault(*failure));

  // Entries alike in all three are interchangeable, so no stable order and no buffer for one.
  std::ranges::sort(entries, [](const FileEntry& a, const FileEntry& b) {
    return std::tie(a.path, a.size, a.sha256) < std::tie(b.path, b.size, b.sha256);
  });
  return entries;
}

std::vector<std::string> verify_installed_files(Runtime& runtime, const std::filesystem::path& dir,
                                                const std::vector<FileEntry>& files) {
  // One byte a file, not vector<bool>: the workers set neighbouring entries at once.
  std::vector<unsigned char> bad(files.size(), 0);
  for_each_on_blocking_pool(runtime, files.size(), [&](std::size_t i) {
    const auto full = dir / files[i].path;
    const auto size = file_size_following_links(full);
    bad[i] = (!size || *size != files[i].size || recorded_digest_of(full) != files[i].sha256) ? 1 : 0;
  });

  std::vector<std::string> result;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (bad[i] != 0) result.push_back(files[i].path);
  }
  return result;
}

}  // namespace ew
