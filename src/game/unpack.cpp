#include "game/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "game/write_error.h"
#include "platform/file_handle.h"
#include "platform/folders.h"

namespace ew {

using platform::create_folders;
using platform::last_system_error;
using platform::remove_tree;

namespace {

constexpr std::size_t kCopyBuffer = 64 * 1024;
// The archive is read ahead from 64 KiB to 1 MiB while reads follow on; a jump starts small
// again, so little is read past the end of an entry that is followed by an unrelated one.
constexpr std::size_t kFirstReadAhead = 64 * 1024;
constexpr std::size_t kMostReadAhead = 1024 * 1024;
// Files from this size on get their blocks up front: writing into allocated blocks costs the
// kernel a fraction of allocating them page by page, and small files would pay more than gained.
constexpr std::uint64_t kPreallocateFrom = 1024 * 1024;
constexpr std::uint64_t kMostDeflateRatio = 1032;
constexpr unsigned kFileMode = 0644;
constexpr unsigned kExecuteBits = 0111;
constexpr std::size_t kNoFailure = std::numeric_limits<std::size_t>::max();

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_folder_entry(std::string_view name) { return !name.empty() && is_separator(name.back()); }

struct CloseArchive {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct CloseEntry {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, CloseArchive>;

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

InstallFault unzip_error(std::string text) {
  return {.kind = InstallFault::Kind::unzip, .detail = std::move(text)};
}

InstallFault unreadable_archive(const std::error_code& error) {
  return {.kind = InstallFault::Kind::unreadable_archive, .error = error};
}

// The archive file as libzip's source, read with pread through a buffer of its own: libzip's
// stdio reader takes 4 KiB a call with a seek before most, on every worker.
class Reader {
 public:
  Reader(platform::FileHandle file, zip_uint64_t size) : file_(std::move(file)), size_(size) {
    zip_error_init(&error_);
  }
  ~Reader() { zip_error_fini(&error_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* reader = static_cast<Reader*>(self);
    switch (command) {
      case ZIP_SOURCE_OPEN: reader->position_ = 0; return 0;
      case ZIP_SOURCE_READ: return reader->read(static_cast<char*>(data), length);
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) break;
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = reader->size_;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&reader->error_, data, length);
      case ZIP_SOURCE_FREE: delete reader; return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t at =
            zip_source_seek_compute_offset(reader->position_, reader->size_, data, length, &reader->error_);
        if (at < 0) return -1;
        reader->position_ = static_cast<zip_uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(reader->position_);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default: break;
    }
    zip_error_set(&reader->error_, ZIP_ER_INVAL, 0);
    return -1;
  }

 private:
  zip_int64_t read(char* out, zip_uint64_t length) {
    zip_uint64_t done = 0;
    while (done < length && position_ < size_) {
      if (position_ >= start_ && position_ < start_ + held_) {
        const auto part = std::min<zip_uint64_t>(length - done, start_ + held_ - position_);
        std::memcpy(out + done, buffer_.data() + (position_ - start_), part);
        done += part;
        position_ += part;
        continue;
      }
      if (length - done >= kFirstReadAhead) {  // large enough to skip the buffer
        const auto got = pread_at(out + done, length - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<zip_uint64_t>(got);
        position_ += static_cast<zip_uint64_t>(got);
        continue;
      }
      const bool following = held_ != 0 && position_ == start_ + held_;
      ahead_ = following ? std::min(ahead_ * 2, kMostReadAhead) : kFirstReadAhead;
      if (buffer_.size() < ahead_) buffer_.resize(ahead_);
      start_ = position_;
      held_ = 0;
      const auto got = pread_at(buffer_.data(), ahead_);
      if (got < 0) return -1;
      if (got == 0) break;
      held_ = static_cast<zip_uint64_t>(got);
    }
    return static_cast<zip_int64_t>(done);
  }

  zip_int64_t pread_at(char* out, zip_uint64_t length) {
    const auto want = static_cast<std::size_t>(std::min(length, size_ - position_));
    for (;;) {
      const ssize_t got = ::pread(file_.get(), out, want, static_cast<off_t>(position_));
      if (got >= 0) return got;
      if (errno != EINTR) {
        zip_error_set(&error_, ZIP_ER_READ, errno);
        return -1;
      }
    }
  }

  platform::FileHandle file_;
  const zip_uint64_t size_;
  zip_uint64_t position_ = 0;
  std::vector<char> buffer_;
  zip_uint64_t start_ = 0;  // where the buffer's bytes come from in the archive
  zip_uint64_t held_ = 0;
  std::size_t ahead_ = kFirstReadAhead;
  zip_error_t error_;
};

std::string zip_error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Result<Archive, InstallFault> open_archive(const std::filesystem::path& path) {
  auto fd = platform::open_for_reading(path);
  if (!fd) return fail(unreadable_archive(fd.error()));
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return fail(unreadable_archive(last_system_error()));
  auto reader = std::make_unique<Reader>(std::move(*fd), static_cast<zip_uint64_t>(info.st_size));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&Reader::call, reader.get(), &error);
  if (source == nullptr) return fail(unzip_error(zip_error_text(error)));
  reader.release();  // the source owns it now
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    return fail(unzip_error(zip_error_text(error)));
  }
  zip_error_fini(&error);
  return archive;
}

// The mode a file is created with: rw-r--r-- and the execute bits that a Unix-made archive
// records for a plain file (a link's bits mean nothing for the file it becomes here).
unsigned file_mode(zip_t* archive, zip_uint64_t index) {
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

struct Entry {
  std::filesystem::path out;
  std::filesystem::path relative;  // to the stage; empty for the stage itself
  bool folder = false;
  unsigned mode = kFileMode;
  std::uint64_t compressed = 0;  // what the report counts
  std::uint64_t size = 0;        // as the directory records it, when it does
  std::uint64_t weight = 0;      // what scheduling counts
};

// Entries written one after another by one worker, in directory order: files sharing a name.
struct Job {
  std::vector<std::size_t> entries;
  std::uint64_t weight = 0;
};

// A file or folder name compared the way a case-blind file system might.
std::string folded(const std::filesystem::path& relative) { return ascii_lower(relative.generic_string()); }

// Takes every entry's name, guarded path, method and encryption before anything is written.
Result<std::vector<Entry>, InstallFault> read_directory(zip_t* archive, const std::filesystem::path& stage) {
  std::vector<Entry> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      return fail(unzip_error(zip_strerror(archive)));
    }
    const std::string_view name = stat.name;
    const auto relative = safe_entry_path(name);
    if (!relative) {
      return fail(InstallFault{.kind = InstallFault::Kind::outside_folder, .detail = std::string(name)});
    }
    Entry entry;
    entry.out = stage / *relative;
    entry.relative = entry.out.lexically_relative(stage);
    if (entry.relative == ".") entry.relative.clear();
    entry.folder = is_folder_entry(name);
    if (!entry.folder) {
      if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method != ZIP_CM_STORE &&
          stat.comp_method != ZIP_CM_DEFLATE) {
        return fail(unzip_error(zip_error_text(ZIP_ER_COMPNOTSUPP)));
      }
      if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
        return fail(unzip_error(zip_error_text(ZIP_ER_ENCRNOTSUPP)));
      }
      entry.mode = file_mode(archive, index);
      entry.compressed = (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : 0;
      entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
      entry.weight = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : entry.compressed;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// True when a name is taken both as a file and as a folder (by a folder entry or inside some
// other entry's path): then the outcome depends on the order of writes, so it must stay the
// directory's.
bool files_and_folders_collide(const std::vector<Entry>& entries) {
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> folders{""};
  for (const auto& entry : entries) {
    (entry.folder ? folders : files).insert(folded(entry.relative));
    for (auto parent = entry.relative.parent_path(); !parent.empty(); parent = parent.parent_path()) {
      if (!folders.insert(folded(parent)).second) break;
    }
  }
  return std::any_of(files.begin(), files.end(),
                     [&](const std::string& file) { return folders.contains(file); });
}

// Allocates a large file's blocks before it is written, leaving its size to the writes. Only a
// hint: where the file system cannot, or the recorded size is more than deflate could give, the
// file grows as it is written.
bool reserve_blocks(int fd, const Entry& entry) {
#ifdef FALLOC_FL_KEEP_SIZE
  if (entry.size < kPreallocateFrom || entry.size / kMostDeflateRatio > entry.compressed) return false;
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(entry.size)) == 0;
#else
  (void)fd;
  (void)entry;
  return false;
#endif
}

Result<void, InstallFault> write_file(zip_t* archive, std::size_t index, const Entry& entry,
                                      std::vector<char>& buffer) {
  // A link is never created here: the stage holds only plain files and folders.
  auto file = platform::create_file(entry.out, entry.mode, platform::ModeRule::masked);
  if (!file) return fail(write_error(file.error()));
  const std::unique_ptr<zip_file_t, CloseEntry> data(zip_fopen_index(archive, index, 0));
  if (!data) return fail(unzip_error(zip_strerror(archive)));
  const bool reserved = reserve_blocks(file->get(), entry);
  std::uint64_t written = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(data.get(), buffer.data(), buffer.size());
    if (got < 0) return fail(unzip_error(zip_file_strerror(data.get())));
    if (got == 0) break;
    if (const auto error = platform::write_all(*file, {buffer.data(), static_cast<std::size_t>(got)})) {
      return fail(write_error(error));
    }
    written += static_cast<std::uint64_t>(got);
  }
  // Blocks reserved past the end stay allocated to the file until it is cut.
  if (reserved && written != entry.size && ::ftruncate(file->get(), static_cast<off_t>(written)) != 0) {
    return fail(write_error(last_system_error()));
  }
  if (const auto error = file->close()) return fail(write_error(error));
  return {};
}

// One run's shared state: workers take jobs, mark entries written and record failures; the
// calling thread alone sends the reports, in directory order.
class Run {
 public:
  Run(const std::vector<Entry>& entries, std::vector<Job> jobs, bool make_parents)
      : entries_(entries), jobs_(std::move(jobs)), make_parents_(make_parents) {
    written_.assign(entries_.size(), false);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].folder) files_.push_back(i);
    }
  }

  void fail_at(std::size_t entry, InstallFault fault) {
    std::lock_guard lock(mutex_);
    if (entry < failed_at_.load(std::memory_order_relaxed)) {
      failed_at_.store(entry, std::memory_order_relaxed);
      failure_ = std::move(fault);
    }
    changed_.notify_all();
  }

  // Takes jobs until none is left; an entry after a failure already recorded is not started.
  void work(zip_t* archive, const InstallFault& open_failure, const std::function<void()>& after_job) {
    std::vector<char> buffer(archive != nullptr ? kCopyBuffer : 0);
    for (;;) {
      const std::size_t next = next_job_.fetch_add(1, std::memory_order_relaxed);
      if (next >= jobs_.size()) return;
      for (const std::size_t entry : jobs_[next].entries) {
        if (entry > failed_at_.load(std::memory_order_relaxed)) break;
        if (archive == nullptr) {
          fail_at(entry, open_failure);
          break;
        }
        if (!write_entry(archive, entry, buffer)) break;
      }
      if (after_job) after_job();
    }
  }

  void joined() {
    std::lock_guard lock(mutex_);
    ++active_;
  }
  void left() {
    std::lock_guard lock(mutex_);
    --active_;
    changed_.notify_all();
  }

  // Sends a report for each file written since the last call whose predecessors are all written.
  void report(const ProgressFn& progress, std::uint64_t total) {
    std::vector<std::uint64_t> sums;
    {
      std::lock_guard lock(mutex_);
      for (; reported_ < files_.size() && written_[files_[reported_]]; ++reported_) {
        sum_ += entries_[files_[reported_]].compressed;
        sums.push_back(sum_);
      }
    }
    for (const auto sum : sums) progress(ProgressPhase::unpack, sum, total);
  }

  // Reports as files are written until every worker has left.
  void report_until_done(const ProgressFn& progress, std::uint64_t total) {
    for (;;) {
      bool done = false;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] {
          return active_ == 0 || (reported_ < files_.size() && written_[files_[reported_]]);
        });
        done = active_ == 0;
      }
      report(progress, total);
      if (done) return;
    }
  }

  Result<void, InstallFault> result() {
    std::lock_guard lock(mutex_);
    if (failed_at_.load(std::memory_order_relaxed) == kNoFailure) return {};
    return fail(failure_);
  }

 private:
  bool write_entry(zip_t* archive, std::size_t entry, std::vector<char>& buffer) {
    const Entry& what = entries_[entry];
    try {
      if (what.folder) {
        if (const auto error = create_folders(what.out)) return fail_at(entry, write_error(error)), false;
      } else {
        if (make_parents_ && what.out.has_parent_path()) {
          if (const auto error = create_folders(what.out.parent_path())) {
            return fail_at(entry, write_error(error)), false;
          }
        }
        auto written = write_file(archive, entry, what, buffer);
        if (!written) return fail_at(entry, std::move(written).error()), false;
      }
    } catch (const std::exception&) {  // out of memory: still this entry's failure
      return fail_at(entry, write_error(std::make_error_code(std::errc::not_enough_memory))), false;
    }
    std::lock_guard lock(mutex_);
    written_[entry] = true;
    changed_.notify_all();
    return true;
  }

  const std::vector<Entry>& entries_;
  const std::vector<Job> jobs_;
  const bool make_parents_;
  std::vector<std::size_t> files_;
  std::atomic<std::size_t> next_job_{0};
  std::atomic<std::size_t> failed_at_{kNoFailure};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> written_;
  InstallFault failure_;
  std::size_t active_ = 0;
  std::size_t reported_ = 0;
  std::uint64_t sum_ = 0;
};

// Makes every folder entry and every file's parent folder, in directory order, before any file.
void make_folders(const std::vector<Entry>& entries, const std::filesystem::path& stage, Run& run) {
  std::unordered_set<std::string> made{stage.native()};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const auto folder = entry.folder ? entry.out : entry.out.parent_path();
    if (!made.insert(folder.native()).second) continue;
    if (const auto error = create_folders(folder)) {
      run.fail_at(i, write_error(error));
      return;
    }
  }
}

struct Leaving {
  Run& run;
  ~Leaving() { run.left(); }
};

// Files sharing a name are one job; the rest stay parallel.
std::vector<Job> file_jobs(const std::vector<Entry>& entries) {
  std::vector<Job> jobs;
  std::unordered_map<std::string, std::size_t> by_name;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].folder) continue;
    const auto [at, added] = by_name.emplace(folded(entries[i].relative), jobs.size());
    if (added) jobs.emplace_back();
    auto& job = jobs[at->second];
    job.entries.push_back(i);
    job.weight += entries[i].weight;
  }
  return jobs;
}

Result<void, InstallFault> unpack(Runtime* runtime, const std::filesystem::path& archive_path,
                                  const std::filesystem::path& stage, std::uint64_t total,
                                  const ProgressFn& progress, std::size_t workers) {
  remove_tree(stage);
  if (const auto error = create_folders(stage)) return fail(write_error(error));
  auto archive = open_archive(archive_path);
  if (!archive) return fail(std::move(archive).error());
  auto entries = read_directory(archive->get(), stage);
  if (!entries) return fail(std::move(entries).error());

  const bool in_order = files_and_folders_collide(*entries);
  std::vector<Job> jobs;
  if (in_order) {
    for (std::size_t i = 0; i < entries->size(); ++i) jobs.push_back({{i}, 0});
  } else {
    jobs = file_jobs(*entries);
  }
  const std::size_t cores = processors();
  std::size_t count = std::min({workers == 0 ? cores : workers, cores, jobs.size()});
  if (in_order || runtime == nullptr || count == 0) count = 1;
  if (count > 1) {
    // The largest first, so that no worker is left with a big file at the end.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.weight > b.weight; });
  }

  Run run(*entries, std::move(jobs), in_order);
  if (!in_order) make_folders(*entries, stage, run);
  std::vector<std::future<void>> helpers;
  // Each helper's reader is opened here, one after another: reading a directory converts every
  // entry's time under the C library's one time zone lock, which parallel opens only fight over.
  for (std::size_t i = 1; i < count; ++i) {
    run.joined();
    helpers.push_back(runtime->spawn_blocking([&run, own = open_archive(archive_path)] {
      const Leaving leaving{run};
      run.work(own ? own->get() : nullptr, own ? InstallFault() : own.error(), {});
    }));
  }
  run.work(archive->get(), {}, [&] { run.report(progress, total); });
  run.report_until_done(progress, total);
  for (auto& helper : helpers) helper.wait();
  return run.result();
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

Result<void, InstallFault> unpack_archive(const std::filesystem::path& archive,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress) {
  return unpack(nullptr, archive, stage, total, progress, 1);
}

Result<void, InstallFault> unpack_archive(Runtime& runtime, const std::filesystem::path& archive,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress, std::size_t workers) {
  return unpack(&runtime, archive, stage, total, progress, workers);
}

}  // namespace ew
