#include "game/unpack.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "game/write_error.h"
#include "game/zip_central_directory.h"
#include "game/zip_entry_reader.h"
#include "game/zip_error_text.h"
#include "platform/file_handle.h"
#include "platform/file_read.h"
#include "platform/folders.h"

namespace ew {

using platform::create_folders;
using platform::remove_tree;

namespace {

constexpr std::size_t kCopyBuffer = std::size_t{64} * 1024;
// libzip reads the directory in small steps, served from a buffer read ahead from 64 KiB to 1 MiB
// while reads follow on; a jump starts small again.
constexpr std::size_t kFirstReadAhead = std::size_t{64} * 1024;
constexpr std::size_t kMostReadAhead = std::size_t{1024} * 1024;
// Files from this size on get their blocks up front: writing into allocated blocks costs the
// kernel a fraction of allocating them page by page, and small files would pay more than gained.
constexpr std::uint64_t kPreallocateFrom = std::uint64_t{1024} * 1024;
constexpr std::uint64_t kMostDeflateRatio = 1032;
constexpr unsigned kFileMode = 0644;
constexpr unsigned kExecuteBits = 0111;
// The file type bits of a Unix mode, as Unix-made archives record it, and a plain file's type.
constexpr std::uint32_t kTypeBits = 0170000;
constexpr std::uint32_t kPlainFile = 0100000;
constexpr std::size_t kNoFailure = std::numeric_limits<std::size_t>::max();

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_folder_entry(std::string_view name) { return !name.empty() && is_separator(name.back()); }

struct CloseArchive {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, CloseArchive>;

// The archive file as libzip's source, read through a buffer of its own: libzip's stdio reader
// takes 4 KiB a call with a seek before most.
class Reader {
 public:
  Reader(const platform::FileHandle& file, zip_uint64_t size) : file_(file), size_(size) {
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
    const auto got = platform::read_at(file_, {out, want}, position_);
    if (got) return static_cast<zip_int64_t>(*got);
    zip_error_set(&error_, ZIP_ER_READ, got.error().value());
    return -1;
  }

  const platform::FileHandle& file_;
  const zip_uint64_t size_;
  zip_uint64_t position_ = 0;
  std::vector<char> buffer_;
  zip_uint64_t start_ = 0;  // where the buffer's bytes come from in the archive
  zip_uint64_t held_ = 0;
  std::size_t ahead_ = kFirstReadAhead;
  zip_error_t error_;
};

InstallFault unzip_error(std::string text) {
  return {.kind = InstallFault::Kind::unzip, .detail = std::move(text)};
}

InstallFault unreadable_archive(const std::error_code& error) {
  return {.kind = InstallFault::Kind::unreadable_archive, .error = error};
}

// The error's text; the error is released.
std::string text_of(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Result<Archive, InstallFault> open_archive(const platform::FileHandle& file, std::uint64_t size) {
  auto reader = std::make_unique<Reader>(file, size);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&Reader::call, reader.get(), &error);
  if (source == nullptr) return fail(unzip_error(text_of(error)));
  static_cast<void>(reader.release());  // the source owns it now
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    return fail(unzip_error(text_of(error)));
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
  const std::uint32_t recorded = attributes >> 16;
  const std::uint32_t type = recorded & kTypeBits;
  if (type != 0 && type != kPlainFile) return kFileMode;
  return kFileMode | (recorded & kExecuteBits);
}

// One entry of the archive as the workers share it, read-only: what writing it takes and no more,
// so that the table grows with the entries by their names alone.
struct Entry {
  std::string relative;  // the guarded path below the stage, "/" between names; empty: the stage
  ZipEntryPlace place;   // of a file
  unsigned mode = kFileMode;
  bool folder = false;
};

std::filesystem::path out_path(const std::filesystem::path& stage, const Entry& entry) {
  return entry.relative.empty() ? stage : stage / entry.relative;
}

// The folder holding an entry's path, below the stage: "" for the stage itself.
std::string_view parent_of(std::string_view relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

// Entries written one after another by one worker, in directory order: files sharing a name.
struct Job {
  std::vector<std::size_t> entries;
  std::uint64_t weight = 0;
};

// Names compared the way a case-blind file system might, without keeping folded copies.
struct FoldedHash {
  std::size_t operator()(std::string_view name) const {
    std::size_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(ascii_lower(c))) * 1099511628211ULL;
    return hash;
  }
};
struct FoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const { return ascii_iequal(a, b); }
};
// Views into the entries' own names.
using FoldedNames = std::unordered_set<std::string_view, FoldedHash, FoldedEqual>;

// What libzip reads of an entry, kept once its own copy of the directory is let go: all but the
// name, which the archive's directory gives again, and a hash to know it by.
struct Seen {
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::size_t raw_name_hash = 0;
  unsigned mode = kFileMode;
  bool folder = false;
  bool deflated = false;
};

struct LibzipView {
  std::vector<Seen> entries;
  // The few names libzip decoded into other bytes than the archive's (not UTF-8), by entry.
  std::unordered_map<std::size_t, std::string> decoded_names;
};

// Takes every entry's name, guarded path, method and encryption before anything is written.
Result<LibzipView, InstallFault> read_directory(zip_t* archive) {
  LibzipView view;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  view.entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      return fail(unzip_error(zip_strerror(archive)));
    }
    const std::string_view name = stat.name;
    if (!safe_entry_path(name))
      return fail(InstallFault{.kind = InstallFault::Kind::outside_folder, .detail = std::string(name)});
    Seen entry;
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
    }
    constexpr zip_uint64_t kKnown = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr || (stat.valid & kKnown) != kKnown) {
      return fail(unzip_error(zip_error_text(ZIP_ER_INCONS)));
    }
    if (name != raw) view.decoded_names.emplace(view.entries.size(), name);
    entry.compressed = stat.comp_size;
    entry.size = stat.size;
    entry.crc = stat.crc;
    entry.raw_name_hash = std::hash<std::string_view>{}(raw);
    entry.deflated = stat.comp_method == ZIP_CM_DEFLATE;
    view.entries.push_back(entry);
  }
  return view;
}

// The shared entry table: libzip's view of each entry with the place of its data, taken from the
// archive's own directory (libzip keeps it to itself) once each record is sure to be the entry
// libzip read.
Result<std::vector<Entry>, InstallFault> entry_table(const platform::FileHandle& file, std::uint64_t size,
                                                     const LibzipView& view) {
  std::vector<Entry> entries;
  if (view.entries.empty()) return entries;
  auto directory = CentralDirectory::find(file, size, view.entries.size());
  if (!directory) return fail(unzip_error(std::move(directory).error()));
  entries.reserve(view.entries.size());
  for (std::size_t i = 0; i < view.entries.size(); ++i) {
    const Seen& seen = view.entries[i];
    auto record = directory->next();
    if (!record) return fail(unzip_error(std::move(record).error()));
    const auto decoded = view.decoded_names.find(i);
    const std::string_view name = decoded != view.decoded_names.end() ? decoded->second : record->name;
    const auto relative = safe_entry_path(name);
    if (std::hash<std::string_view>{}(record->name) != seen.raw_name_hash || !relative ||
        record->compressed != seen.compressed || record->size != seen.size || record->crc != seen.crc) {
      return fail(unzip_error(zip_error_text(ZIP_ER_INCONS)));
    }
    Entry entry;
    entry.relative = relative->generic_string();
    entry.folder = seen.folder;
    entry.mode = seen.mode;
    if (!entry.folder) {
      entry.place = {record->local_header, record->compressed, record->size, record->crc, seen.deflated};
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// libzip's view of the archive; its copy of the directory is let go on return.
Result<LibzipView, InstallFault> libzip_view(const platform::FileHandle& file, std::uint64_t size) {
  auto archive = open_archive(file, size);
  if (!archive) return fail(std::move(archive).error());
  return read_directory(archive->get());
}

// Reads the directory twice, so that libzip's copy of it and the entry table are never held at
// once.
Result<std::vector<Entry>, InstallFault> read_entries(const platform::FileHandle& file, std::uint64_t size) {
  const auto view = libzip_view(file, size);
  if (!view) return fail(view.error());
  return entry_table(file, size, *view);
}

// True when a name is taken both as a file and as a folder (by a folder entry or inside some
// other entry's path): then the outcome depends on the order of writes, so it must stay the
// directory's.
bool files_and_folders_collide(const std::vector<Entry>& entries) {
  FoldedNames files;
  FoldedNames folders{""};
  for (const auto& entry : entries) {
    (entry.folder ? folders : files).insert(entry.relative);
    for (auto parent = parent_of(entry.relative); !parent.empty(); parent = parent_of(parent)) {
      if (!folders.insert(parent).second) break;
    }
  }
  return std::ranges::any_of(files, [&](std::string_view file) { return folders.contains(file); });
}

// Allocates a large file's blocks before it is written, leaving its size to the writes. Only a
// hint: where the file system cannot, or the recorded size is more than deflate could give, the
// file grows as it is written.
void reserve_if_large(const platform::FileHandle& file, const ZipEntryPlace& place) {
  if (place.size < kPreallocateFrom || place.size / kMostDeflateRatio > place.compressed) return;
  platform::reserve_blocks(file, place.size);
}

// The reader checks the size before it reports the end, so no reserved block is left past it.
Result<void, InstallFault> write_file(ZipEntryReader& reader, const std::filesystem::path& out,
                                      const Entry& entry, std::vector<char>& buffer) {
  // A link is never created here: the stage holds only plain files and folders.
  auto file = platform::create_file(out, entry.mode, platform::ModeRule::masked);
  if (!file) return fail(write_error(file.error()));
  if (auto opened = reader.open(entry.place); !opened) return fail(unzip_error(std::move(opened).error()));
  reserve_if_large(*file, entry.place);
  for (;;) {
    const auto got = reader.read(buffer);
    if (!got) return fail(unzip_error(got.error()));
    if (*got == 0) break;
    if (const auto error = platform::write_all(*file, {buffer.data(), *got})) return fail(write_error(error));
  }
  if (const auto error = file->close()) return fail(write_error(error));
  return {};
}

// One run's shared state: workers take jobs, mark entries written and record failures; the
// calling thread alone sends the reports, in directory order.
class Run {
 public:
  Run(const std::vector<Entry>& entries, const std::filesystem::path& stage, std::vector<Job> jobs,
      bool make_parents)
      : entries_(entries), stage_(stage), jobs_(std::move(jobs)), make_parents_(make_parents) {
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
  void work(ZipEntryReader& reader, const std::function<void()>& after_job) {
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
      const std::size_t next = next_job_.fetch_add(1, std::memory_order_relaxed);
      if (next >= jobs_.size()) return;
      for (const std::size_t entry : jobs_[next].entries) {
        if (entry > failed_at_.load(std::memory_order_relaxed)) break;
        if (!write_entry(reader, entry, buffer)) break;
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
        sum_ += entries_[files_[reported_]].place.compressed;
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
  bool write_entry(ZipEntryReader& reader, std::size_t entry, std::vector<char>& buffer) {
    const Entry& what = entries_[entry];
    try {
      const auto out = out_path(stage_, what);
      if (what.folder) {
        if (const auto error = create_folders(out)) return fail_at(entry, write_error(error)), false;
      } else {
        if (make_parents_) {
          if (const auto error = create_folders(out.parent_path())) {
            return fail_at(entry, write_error(error)), false;
          }
        }
        auto written = write_file(reader, out, what, buffer);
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
  const std::filesystem::path& stage_;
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
  std::unordered_set<std::string_view> made{""};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const std::string_view folder =
        entry.folder ? std::string_view(entry.relative) : parent_of(entry.relative);
    if (!made.insert(folder).second) continue;
    if (const auto error = create_folders(stage / folder)) {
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
  std::unordered_map<std::string_view, std::size_t, FoldedHash, FoldedEqual> by_name;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].folder) continue;
    const auto [at, added] = by_name.emplace(entries[i].relative, jobs.size());
    if (added) jobs.emplace_back();
    auto& job = jobs[at->second];
    job.entries.push_back(i);
    job.weight += entries[i].place.size;  // what scheduling counts
  }
  return jobs;
}

Result<void, InstallFault> unpack(Runtime* runtime, const std::filesystem::path& archive_path,
                                  const std::filesystem::path& stage, std::uint64_t total,
                                  const ProgressFn& progress, std::size_t workers) {
  remove_tree(stage);
  if (const auto error = create_folders(stage)) return fail(write_error(error));
  const auto file = platform::open_for_reading(archive_path);
  if (!file) return fail(unreadable_archive(file.error()));
  const auto size = platform::file_size(*file);
  if (!size) return fail(unreadable_archive(size.error()));
  auto entries = read_entries(*file, *size);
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
    std::ranges::stable_sort(jobs, [](const Job& a, const Job& b) { return a.weight > b.weight; });
  }

  Run run(*entries, stage, std::move(jobs), in_order);
  if (!in_order) make_folders(*entries, stage, run);
  // Every worker reads the one open archive at its own places, with the one entry table.
  std::vector<std::future<void>> helpers;
  for (std::size_t i = 1; i < count; ++i) {
    run.joined();
    helpers.push_back(runtime->spawn_blocking([&run, &file, &size] {
      const Leaving leaving{run};
      ZipEntryReader reader(*file, *size);
      run.work(reader, {});
    }));
  }
  ZipEntryReader reader(*file, *size);
  run.work(reader, [&] { run.report(progress, total); });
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
