#include "game/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "game/write_error.h"
#include "platform/file_handle.h"
#include "platform/folders.h"

namespace ew {

using platform::create_folders;
using platform::last_system_error;
using platform::remove_tree;

namespace {

constexpr std::size_t kCopyBuffer = 65536;
constexpr mode_t kFileMode = 0644;
constexpr mode_t kExecuteBits = 0111;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_folder_entry(std::string_view name) { return !name.empty() && is_separator(name.back()); }

struct CloseArchive {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct CloseEntry {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  std::error_code close() {
    const int result = ::close(release());
    return result != 0 ? last_system_error() : std::error_code();
  }

 private:
  int fd_;
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The mode a file is created with: rw-r--r-- and the execute bits that a Unix-made archive
// records for a plain file (a link's bits mean nothing for the file it becomes here).
mode_t file_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
      system != ZIP_OPSYS_UNIX) {
    return kFileMode;
  }
  const auto recorded = static_cast<mode_t>(attributes >> 16);
  const mode_t type = recorded & S_IFMT;
  if (type != 0 && type != S_IFREG) return kFileMode;
  return kFileMode | (recorded & kExecuteBits);
}

std::error_code write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return last_system_error();
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return {};
}

std::optional<std::string> unpack_file(zip_t* archive, zip_uint64_t index, const std::filesystem::path& out,
                                       std::vector<char>& buffer) {
  if (out.has_parent_path()) {
    if (const auto error = create_folders(out.parent_path())) return write_error(error);
  }
  // A link is never created here, and never followed: the stage holds only what we wrote.
  FileDescriptor file(
      ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, file_mode(archive, index)));
  if (file.get() < 0) return write_error(last_system_error());

  const std::unique_ptr<zip_file_t, CloseEntry> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return "unzip: " + std::string(zip_strerror(archive));
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return "unzip: " + std::string(zip_file_strerror(entry.get()));
    if (got == 0) break;
    if (const auto error = write_all(file.get(), buffer.data(), static_cast<std::size_t>(got))) {
      return write_error(error);
    }
  }
  if (const auto error = file.close()) return write_error(error);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> safe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && is_separator(name.front())) return std::nullopt;  // a root, a UNC or device prefix
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (drive) return std::nullopt;

  std::filesystem::path relative;
  bool first = true;
  while (!name.empty()) {
    std::size_t end = 0;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(0, end);
    name.remove_prefix(end == name.size() ? end : end + 1);
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    relative /= std::string(part);
  }
  return relative;
}

std::optional<std::string> unpack_archive(const std::filesystem::path& archive_path,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress) {
  remove_tree(stage);
  if (const auto error = create_folders(stage)) return write_error(error);

  FileDescriptor fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_system_error().message();
  int code = 0;
  const std::unique_ptr<zip_t, CloseArchive> archive(zip_fdopen(fd.get(), ZIP_RDONLY, &code));
  if (!archive) return "unzip: " + zip_error_text(code);
  fd.release();  // the archive owns it now

  std::vector<char> buffer(kCopyBuffer);
  std::uint64_t unpacked = 0;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      return "unzip: " + std::string(zip_strerror(archive.get()));
    }
    const std::string_view name = stat.name;
    const auto relative = safe_entry_path(name);
    if (!relative) return "zip entry outside the folder: " + std::string(name);
    const auto out = stage / *relative;

    if (is_folder_entry(name)) {
      if (const auto error = create_folders(out)) return write_error(error);
      continue;
    }
    if (auto failure = unpack_file(archive.get(), index, out, buffer)) return failure;
    unpacked += (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : 0;
    progress("unpack", unpacked, total);
  }
  return std::nullopt;
}

}  // namespace ew
