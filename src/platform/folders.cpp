/*
 * Wraps the POSIX calls behind folder handling: inspecting, listing, creating, syncing, renaming
 * and removing entries, and measuring free space. Each system call runs through faults::guarded
 * under its Op kind, and a failed call becomes a std::error_code via last_system_error.
 * create_folders builds on create_folder one component at a time, and sync_folder hands an opened
 * folder to sync_file.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/fault_point.h"
#include "platform/file_handle.h"

namespace ew::platform {
namespace {

using faults::guarded;
using faults::Op;

// Reports `link` only for modes from lstat or fstatat with AT_SYMLINK_NOFOLLOW, since stat follows
// the link; pipes, sockets and devices all become `other`.
EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

}  // namespace

Result<EntryInfo, std::error_code> entry_info(const std::filesystem::path& path, Links links) {
  struct stat info {};
  const int result = guarded(Op::stat, [&] {
    return links == Links::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  });
  if (result != 0) return fail(last_system_error());
  return EntryInfo{kind_of(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

// Only ENOENT counts as nothing: a dangling link is found by lstat, and a permission failure also
// returns false.
bool nothing_at(const std::filesystem::path& path) {
  const auto info = entry_info(path, Links::keep);
  return !info && info.error() == std::errc::no_such_file_or_directory;
}

Result<std::vector<FolderEntry>, std::error_code> list_folder(const std::filesystem::path& folder,
                                                              std::size_t limit) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(
      guarded(Op::list, [&] { return ::opendir(folder.c_str()); }), ::closedir);
  if (!listing) return fail(last_system_error());
  std::vector<FolderEntry> entries;
  // The limit is checked before each read, so a limit of 0 returns an empty list without reading
  // an entry.
  while (entries.size() < limit) {
    // readdir returns null both at the end and on failure; only an errno it set tells them apart,
    // so the old value is cleared first.
    errno = 0;
    const dirent* item = guarded(Op::list, [&] { return ::readdir(listing.get()); });
    if (item == nullptr) {
      // A listing that broke off cannot tell an empty folder from a full one.
      if (errno != 0) return fail(last_system_error());
      break;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // Looked up relative to the listing's own descriptor; an entry removed between readdir and
    // this call becomes `unknown` instead of failing the listing.
    const bool known = guarded(Op::stat, [&] {
                         return ::fstatat(::dirfd(listing.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW);
                       }) == 0;
    entries.push_back({std::filesystem::path(name), known ? kind_of(info.st_mode) : EntryKind::unknown});
  }
  return entries;
}

// For "/a/b/" the parts are "/", "a", "b" and "": the root and the empty trailing part are
// skipped, "/a" and then "/a/b" are created with 0755, and any already present passes.
std::error_code create_folders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    if (part.empty() || part == made.root_path()) continue;
    if (const auto error = create_folder(made, 0755)) return error;
  }
  return {};
}

std::error_code create_folder(const std::filesystem::path& folder, unsigned mode) {
  if (guarded(Op::mkdir, [&] { return ::mkdir(folder.c_str(), static_cast<mode_t>(mode)); }) == 0) return {};
  const auto error = last_system_error();
  // EEXIST alone does not prove a folder, so stat (following links) decides: a link to a folder
  // passes, a file gives not_a_directory.
  if (error != std::errc::file_exists) return error;
  struct stat info {};
  if (guarded(Op::stat, [&] { return ::stat(folder.c_str(), &info); }) != 0) return last_system_error();
  return S_ISDIR(info.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  const FileHandle opened(guarded(Op::open, [&] {
    // O_DIRECTORY fails on anything but a folder and O_NOFOLLOW on a link at the last name; the
    // handle closes the descriptor when the function returns.
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  }));
  if (!opened.valid()) return last_system_error();
  return sync_file(opened);
}

Result<std::uint64_t, std::error_code> free_space(const std::filesystem::path& path) {
  struct statvfs info {};
  if (guarded(Op::stat, [&] { return ::statvfs(path.c_str(), &info); }) != 0)
    return fail(last_system_error());
  // Free blocks for unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
  // 4096000.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return guarded(Op::rename, [&] { return std::rename(from.c_str(), to.c_str()); }) == 0
             ? std::error_code()
             : last_system_error();
}

std::error_code remove_file(const std::filesystem::path& path) {
  return guarded(Op::remove, [&] { return ::unlink(path.c_str()); }) == 0 ? std::error_code()
                                                                          : last_system_error();
}

std::error_code remove_empty_folder(const std::filesystem::path& path) {
  return guarded(Op::remove, [&] { return ::rmdir(path.c_str()); }) == 0 ? std::error_code()
                                                                         : last_system_error();
}

void remove_tree(const std::filesystem::path& path) {
  // One point for the whole removal: a failure made here leaves everything, as a failed attempt may.
  if (faults::check(Op::remove) != 0) return;
  std::error_code ignored;
  // The error_code overload keeps remove_all from throwing.
  std::filesystem::remove_all(path, ignored);
}

std::filesystem::path without_trailing_separators(const std::filesystem::path& path) {
  std::string text = path.native();
  for (;;) {
    // The size checks keep a lone "/" and a lone "/." as they are; "a/b/./" loses "/" and then
    // "/." to give "a/b".
    if (text.size() > 1 && text.back() == '/') {
      text.pop_back();
    } else if (text.size() > 2 && text.ends_with("/.")) {
      text.resize(text.size() - 2);
    } else {
      return text;
    }
  }
}

}  // namespace ew::platform
