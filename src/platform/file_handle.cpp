/*
 * Wraps POSIX descriptors for regular files. Every open goes through open_regular, which adds
 * close-on-exec, no-controlling-terminal and non-blocking flags and refuses anything fstat shows
 * is not a regular file. Most create and append variants then set the exact mode with fchmod,
 * because the mode given to open is masked by the umask. Every system call passes a fault point,
 * so a test can fail any one of them. write_private_file ties the pieces together: it creates a
 * new 0600 file, gathers the writes, fsyncs, then closes and reports close's error.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/fault_point.h"

namespace ew::platform {
namespace {

using faults::guarded;
using faults::Op;

// Turns FileError codes into messages; an unknown value falls back to "file error".
class FileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int value) const override {
    switch (static_cast<FileError>(value)) {
      case FileError::not_a_file: return "not a regular file";
      case FileError::too_large: return "file too large";
    }
    return "file error";
  }
};

// write_private_file writes in pieces of about this size.
constexpr std::size_t kGathered = std::size_t{64} * 1024;

// Never blocks on a pipe without a partner, and never becomes the controlling terminal.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The file kind is checked on the opened descriptor, so the file examined is the one kept; the
// create and append callers add O_NOFOLLOW.
Result<FileHandle, std::error_code> open_regular(const std::filesystem::path& path, int flags,
                                                 unsigned mode) {
  FileHandle file(
      guarded(Op::open, [&] { return ::open(path.c_str(), flags | kOpenFlags, static_cast<mode_t>(mode)); }));
  if (!file.valid()) return fail(last_system_error());
  struct stat info {};
  if (guarded(Op::stat, [&] { return ::fstat(file.get(), &info); }) != 0) return fail(last_system_error());
  // A directory gets the standard is_a_directory error and any other non-regular kind gets
  // FileError::not_a_file; the handle closes on return.
  if (S_ISDIR(info.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info.st_mode)) return fail(make_error_code(FileError::not_a_file));
  return file;
}

// An earlier failure passes through unchanged. An fchmod failure drops the handle, closing it,
// while the created file stays on disk.
Result<FileHandle, std::error_code> with_exact_mode(Result<FileHandle, std::error_code> file, unsigned mode) {
  if (!file) return file;
  if (guarded(Op::chmod, [&] { return ::fchmod(file->get(), static_cast<mode_t>(mode)); }) != 0)
    return fail(last_system_error());
  return file;
}

}  // namespace

std::error_code make_error_code(FileError error) {
  static const FileErrorCategory category;
  return {static_cast<int>(error), category};
}

std::error_code last_system_error() { return {errno, std::system_category()}; }

// Moving a handle onto itself does nothing. Otherwise the descriptor held is closed first, with
// its error ignored.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    static_cast<void>(close());  // as in the destructor
    fd_ = other.release();
  }
  return *this;
}

// A failure here has no one to tell; whoever needs to know calls close() first.
FileHandle::~FileHandle() { static_cast<void>(close()); }

// Gives up ownership: the caller must close the returned descriptor, and the handle is left at -1.
int FileHandle::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::error_code FileHandle::close() {
  // A released or already closed handle returns no error, so a second close() has nothing to
  // report.
  if (fd_ < 0) return {};
  // Linux frees the descriptor even when close fails, so it is never retried.
  const int fd = release();
  // An injected fault still closes the real descriptor so it is not leaked, then reports the
  // chosen error.
  if (const int error = faults::check(Op::close)) {
    static_cast<void>(::close(fd));  // freed all the same, as by a close that failed
    return {error, std::system_category()};
  }
  return ::close(fd) != 0 ? last_system_error() : std::error_code();
}

Result<FileHandle, std::error_code> create_file(const std::filesystem::path& path, unsigned mode,
                                                ModeRule rule) {
  // O_TRUNC empties an existing file. With ModeRule::masked the mode stays as the umask made it,
  // and an existing file keeps its old mode.
  auto file = open_regular(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
  if (rule == ModeRule::masked) return file;
  return with_exact_mode(std::move(file), mode);
}

Result<FileHandle, std::error_code> create_new_file(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL makes this fail when the path exists; write_private_file opens through here.
  return with_exact_mode(open_regular(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode), mode);
}

Result<FileHandle, std::error_code> open_for_append(const std::filesystem::path& path, unsigned mode) {
  // fchmod runs even when the file already existed, so its mode is reset to `mode` on every open.
  return with_exact_mode(open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, mode), mode);
}

Result<FileHandle, std::error_code> open_for_reading(const std::filesystem::path& path) {
  return open_regular(path, O_RDONLY, 0);
}

Result<std::uint64_t, std::error_code> file_size(const FileHandle& file) {
  struct stat info {};
  if (guarded(Op::stat, [&] { return ::fstat(file.get(), &info); }) != 0) return fail(last_system_error());
  return static_cast<std::uint64_t>(info.st_size);
}

std::error_code write_all(const FileHandle& file, std::string_view bytes) {
  // Short writes resume from the remaining bytes and EINTR is retried. Any other error stops the
  // loop, leaving in the file whatever was already written.
  while (!bytes.empty()) {
    const ssize_t written =
        guarded(Op::write, [&] { return ::write(file.get(), bytes.data(), bytes.size()); });
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return last_system_error();
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Only where FALLOC_FL_KEEP_SIZE is defined: blocks are reserved while the file size stays
// unchanged.
void reserve_blocks(const FileHandle& file, std::uint64_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
  // A failure leaves the file as it was, which is all a hint can promise.
  (void)guarded(Op::allocate,
                [&] { return ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); });
#else
  (void)file;
  (void)size;
#endif
}

std::error_code truncate_file(const FileHandle& file) {
  return guarded(Op::truncate, [&] { return ::ftruncate(file.get(), 0); }) != 0 ? last_system_error()
                                                                                : std::error_code();
}

std::error_code sync_file(const FileHandle& file) {
  return guarded(Op::sync, [&] { return ::fsync(file.get()); }) != 0 ? last_system_error()
                                                                     : std::error_code();
}

// Starts write-back of the range without waiting. The result is ignored, so this is only a hint;
// it shares the sync fault kind.
void start_write_back(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
  (void)guarded(Op::sync, [&] {
    return ::sync_file_range(file.get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WRITE);
  });
}

std::error_code sync_data(const FileHandle& file) {
  return guarded(Op::sync, [&] { return ::fdatasync(file.get()); }) != 0 ? last_system_error()
                                                                         : std::error_code();
}

std::error_code write_private_file(const std::filesystem::path& path,
                                   const std::function<void(const TextSink&)>& write) {
  auto file = create_new_file(path, 0600);
  if (!file) return file.error();
  std::string held;
  held.reserve(kGathered);
  std::error_code error;
  // Pieces are gathered up to 64 KiB, and the buffer is written out first when a piece would
  // overflow it. With 60 KiB held and a 10 KiB piece, the 60 KiB are written and the 10 KiB held.
  // A piece of 64 KiB or more skips the buffer.
  write([&](std::string_view piece) {
    // After the first error every remaining piece is ignored, since the callback cannot stop the
    // writer.
    if (error) return;
    if (held.size() + piece.size() > kGathered) {
      error = write_all(*file, held);
      held.clear();
    }
    if (piece.size() >= kGathered && !error) {
      error = write_all(*file, piece);
    } else {
      held.append(piece);
    }
  });
  if (!error) error = write_all(*file, held);
  // On failure the partly written file stays on disk for the caller to remove.
  if (error) return error;
  // Data is fsynced before the close, and close's own error is returned, so success means both
  // calls succeeded.
  if (auto synced = sync_file(*file)) return synced;
  return file->close();
}

std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  // The whole text is handed over as one piece.
  return write_private_file(path, [bytes](const TextSink& out) { out(bytes); });
}

}  // namespace ew::platform
