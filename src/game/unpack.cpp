#include "game/unpack.h"

#include <algorithm>
#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "game/write_error.h"
#include "platform/file_handle.h"
#include "platform/folders.h"
#include "zip/entry_reader.h"
#include "zip/zip_directory.h"

namespace ew {

using platform::create_folders;
using platform::remove_tree;

namespace {

constexpr std::size_t kCopyBuffer = std::size_t{64} * 1024;
// Files from this size on get their blocks up front: writing into allocated blocks costs the
// kernel a fraction of allocating them page by page, and small files would pay more than gained.
constexpr std::uint64_t kPreallocateFrom = std::uint64_t{1024} * 1024;
// A file's write-back is started every this many bytes, so that the disk is busy while the
// unpack runs and the wait at its end finds little left to write.
constexpr std::uint64_t kWriteBackChunk = std::uint64_t{8} * 1024 * 1024;
// Threads that wait for the files' data to reach the disk: they wait, they do not compute, and
// the more waits at once, the fewer journal commits; four per processor halved the wait for
// 100,000 small files against one per processor.
constexpr std::size_t kFlushersPerProcessor = 4;
constexpr unsigned kFileMode = 0644;
constexpr unsigned kExecuteBits = 0111;
// The file type bits of a Unix mode, as Unix-made archives record it, and a plain file's type.
constexpr std::uint32_t kTypeBits = 0170000;
constexpr std::uint32_t kPlainFile = 0100000;
constexpr std::size_t kNoFailure = std::numeric_limits<std::size_t>::max();

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A failed read of the archive keeps the system's error, so that the failure can name the archive.
InstallFault unzip_error(const zip::ZipFailure& failure) {
  return {.kind = InstallFault::Kind::unzip, .error = failure.error, .detail = zip::failure_text(failure)};
}

InstallFault unreadable_archive(const std::error_code& error, const std::filesystem::path& archive) {
  return {.kind = InstallFault::Kind::unreadable_archive, .error = error, .detail = archive.string()};
}

// The disk failed, not the archive: the text says which file.
Result<void, InstallFault> naming_archive(Result<void, InstallFault> done,
                                          const std::filesystem::path& archive) {
  if (!done && done.error().kind == InstallFault::Kind::unzip && done.error().error) {
    done.error().detail = archive.string() + ": " + done.error().detail;
  }
  return done;
}

// The mode a file is created with: rw-r--r-- and the execute bits that a Unix-made archive
// records for a plain file (a link's bits mean nothing for the file it becomes here).
unsigned file_mode(const zip::Entry& entry) {
  if (!entry.made_on_unix) return kFileMode;
  const std::uint32_t type = entry.unix_mode & kTypeBits;
  if (type != 0 && type != kPlainFile) return kFileMode;
  return kFileMode | (entry.unix_mode & kExecuteBits);
}

// An entry's place in the directory, which the reader counts in 32 bits.
using EntryIndex = std::uint32_t;

std::filesystem::path out_path(const std::filesystem::path& stage, std::string_view name) {
  return name.empty() ? stage : stage / name;
}

// The folder holding an entry's path, below the stage: "" for the stage itself.
std::string_view parent_of(std::string_view relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

// Rewrites a name into its path below the unpack folder, in place ("/" between components, empty
// and inner "." ones dropped), and gives the path's length; nothing where the name could leave the
// folder. The path is never longer than the name, so no copy of the name is made.
std::optional<std::size_t> guard_in_place(std::span<char> name) {
  const std::string_view text(name.data(), name.size());
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!text.empty() && is_separator(text.front())) return std::nullopt;  // a root, a UNC or device prefix
  const bool drive = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (drive) return std::nullopt;
  std::size_t out = 0;
  bool first = true;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view part = text.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    // Writing never overtakes reading: each part lands at or before where it was.
    if (out != 0) name[out++] = '/';
    std::char_traits<char>::move(name.data() + out, part.data(), part.size());
    out += part.size();
  }
  return out;
}

// Entries written one after another by one worker, in directory order: files sharing a name. Its
// entries are `Plan::order[first]` and the `count - 1` after it.
struct Job {
  EntryIndex first = 0;
  EntryIndex count = 0;
  std::uint64_t weight = 0;
};

// The jobs, each a run of one list of entries, so that a job costs no allocation of its own.
// `in_order`: names differing only in case are a file and a folder, so every entry is a job, in
// directory order.
struct Plan {
  std::vector<EntryIndex> order;
  std::vector<Job> jobs;
  bool in_order = false;
};

// The archive's directory, each entry's name replaced by its guarded path below the stage ("/"
// between names; empty: the stage itself), checked before anything is written.
Result<zip::Directory, InstallFault> read_entries(const platform::FileHandle& file, std::uint64_t size) {
  auto directory = zip::read_directory(file, size);
  if (!directory) return fail(unzip_error(directory.error()));
  for (auto& entry : directory->entries) {
    const auto guarded = guard_in_place(std::span(directory->names).subspan(entry.name_at, entry.name_size));
    if (!guarded) {
      return fail(InstallFault{.kind = InstallFault::Kind::outside_folder,
                               .detail = std::string(directory->name(entry))});
    }
    entry.name_size = static_cast<std::uint32_t>(*guarded);
  }
  return std::move(directory).value();
}

// Allocates a large file's blocks before it is written, leaving its size to the writes. Only a
// hint: where the file system cannot, the file grows as it is written. The reader has refused a
// size the entry's data cannot give.
void reserve_if_large(const platform::FileHandle& file, const zip::Entry& entry) {
  if (entry.size >= kPreallocateFrom) platform::reserve_blocks(file, entry.size);
}

// The reader checks the size before it reports the end, so no reserved block is left past it.
Result<void, InstallFault> write_file(zip::EntryReader& reader, const std::filesystem::path& out,
                                      const zip::Entry& entry, std::string_view name,
                                      std::vector<char>& buffer) {
  const auto unzip_error_of_entry = [&](zip::ZipFailure failure) {
    return unzip_error(zip::at_entry(std::move(failure), std::string(name)));
  };
  if (auto opened = reader.open(entry); !opened) return fail(unzip_error_of_entry(opened.error()));
  // A link is never created here: the stage holds only plain files and folders.
  auto file = platform::create_file(out, file_mode(entry), platform::ModeRule::masked);
  if (!file) return fail(write_error(file.error(), out));
  reserve_if_large(*file, entry);
  std::uint64_t written = 0;
  std::uint64_t sent = 0;  // the bytes whose write-back has been started
  for (;;) {
    const auto got = reader.read(buffer);
    if (!got) return fail(unzip_error_of_entry(got.error()));
    if (*got == 0) break;
    if (const auto error = platform::write_all(*file, {buffer.data(), *got})) {
      return fail(write_error(error, out));
    }
    written += *got;
    if (written - sent >= kWriteBackChunk) {
      platform::start_write_back(*file, sent, written - sent);
      sent = written;
    }
  }
  if (written > sent) platform::start_write_back(*file, sent, written - sent);
  if (const auto error = file->close()) return fail(write_error(error, out));
  return {};
}

// One run's shared state: workers take jobs, mark entries written and record failures; the
// calling thread alone sends the reports, in directory order.
class Run {
 public:
  Run(const zip::Directory& directory, const std::filesystem::path& stage, Plan plan)
      : directory_(directory), entries_(directory.entries), stage_(stage), plan_(std::move(plan)) {
    written_.assign(entries_.size(), false);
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
  void work(zip::EntryReader& reader, const std::function<void()>& after_job) {
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
      const std::size_t next = next_job_.fetch_add(1, std::memory_order_relaxed);
      if (next >= plan_.jobs.size()) return;
      const Job& job = plan_.jobs[next];
      for (const EntryIndex entry : std::span(plan_.order).subspan(job.first, job.count)) {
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
    std::size_t from = 0;
    std::size_t to = 0;
    {
      std::lock_guard lock(mutex_);
      from = reported_;
      while (reported_ < entries_.size() && (entries_[reported_].folder || written_[reported_])) ++reported_;
      to = reported_;
    }
    for (const auto& entry : std::span(entries_).subspan(from, to - from)) {
      if (entry.folder) continue;
      sum_ += entry.compressed;
      progress(ProgressPhase::unpack, sum_, total);
    }
  }

  // Reports as files are written until every worker has left.
  void report_until_done(const ProgressFn& progress, std::uint64_t total) {
    for (;;) {
      bool done = false;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] {
          return active_ == 0 ||
                 (reported_ < entries_.size() && (entries_[reported_].folder || written_[reported_]));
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
  bool write_entry(zip::EntryReader& reader, std::size_t entry, std::vector<char>& buffer) {
    const zip::Entry& what = entries_[entry];
    try {
      const std::string_view name = directory_.name(what);
      const auto out = out_path(stage_, name);
      if (what.folder) {
        if (const auto error = create_folders(out)) return fail_at(entry, write_error(error, out)), false;
      } else {
        // In directory order the folders are made as they come, not all before.
        if (plan_.in_order) {
          if (const auto error = create_folders(out.parent_path())) {
            return fail_at(entry, write_error(error, out.parent_path())), false;
          }
        }
        auto written = write_file(reader, out, what, name, buffer);
        if (!written) return fail_at(entry, std::move(written).error()), false;
      }
    } catch (const std::exception&) {  // out of memory: still this entry's failure
      return fail_at(entry, write_error(std::make_error_code(std::errc::not_enough_memory), stage_)), false;
    }
    std::lock_guard lock(mutex_);
    written_[entry] = true;
    changed_.notify_all();
    return true;
  }

  const zip::Directory& directory_;
  const std::vector<zip::Entry>& entries_;
  const std::filesystem::path& stage_;
  const Plan plan_;
  std::atomic<std::size_t> next_job_{0};
  std::atomic<std::size_t> failed_at_{kNoFailure};
  std::uint64_t sum_ = 0;  // the calling thread's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> written_;
  InstallFault failure_;
  std::size_t active_ = 0;
  std::size_t reported_ = 0;
};

// Makes every folder entry and every file's parent folder, in directory order, before any file.
void make_folders(const zip::Directory& directory, const std::filesystem::path& stage, Run& run) {
  std::unordered_set<std::string_view> made{""};
  for (std::size_t i = 0; i < directory.entries.size(); ++i) {
    const auto& entry = directory.entries[i];
    const std::string_view name = directory.name(entry);
    const std::string_view folder = entry.folder ? name : parent_of(name);
    if (!made.insert(folder).second) continue;
    if (const auto error = create_folders(stage / folder)) {
      run.fail_at(i, write_error(error, stage / folder));
      return;
    }
  }
}

struct Leaving {
  Run& run;
  ~Leaving() { run.left(); }
};

// Names ordered as a case-blind file system might compare them, with "/" before every other
// byte: then the paths inside a folder come right after the folder's own name.
unsigned char sort_key(char c) { return c == '/' ? 0 : static_cast<unsigned char>(ascii_lower(c)); }

std::strong_ordering folded_order(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = sort_key(a[i]) <=> sort_key(b[i]); order != 0) return order;
  }
  return a.size() <=> b.size();
}

// Whether `path` lies inside the folder `folder`, both compared case-blind.
bool folded_inside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path[folder.size()] == '/' &&
         ascii_iequal(path.substr(0, folder.size()), folder);
}

// True when two files of one run of names differing only in case have one path: readers differ
// on which of them the archive means, the first or the last. Leaves the run in directory order.
bool one_path_twice(std::span<EntryIndex> run, const zip::Directory& directory) {
  const auto& entries = directory.entries;
  // Files first among equal names, so that two files of one name are neighbours.
  const auto key = [&](EntryIndex i) { return std::pair(directory.name(entries[i]), entries[i].folder); };
  std::ranges::sort(run, {}, key);
  const bool twice = std::ranges::adjacent_find(run, [&](EntryIndex a, EntryIndex b) {
                       return !entries[a].folder && !entries[b].folder &&
                              directory.name(entries[a]) == directory.name(entries[b]);
                     }) != run.end();
  std::ranges::sort(run);
  return twice;
}

// The first file of a run that is also a folder by its exact name: a folder entry of the run has
// it, or one of the entries after the run, those whose paths lie inside its name but for case,
// has a path through it. A link is a file here, so a path through a link counts too.
std::optional<EntryIndex> file_also_folder(std::span<const EntryIndex> run, std::span<const EntryIndex> after,
                                           const zip::Directory& directory) {
  const auto& entries = directory.entries;
  for (const EntryIndex file : run) {
    if (entries[file].folder) continue;
    const std::string_view path = directory.name(entries[file]);
    const auto takes_as_folder = [&](EntryIndex i) {
      const std::string_view other = directory.name(entries[i]);
      return (entries[i].folder && other == path) ||
             (other.size() > path.size() && other[path.size()] == '/' && other.starts_with(path));
    };
    if (std::ranges::any_of(run, takes_as_folder) || std::ranges::any_of(after, takes_as_folder)) return file;
  }
  return std::nullopt;
}

InstallFault naming_fault(InstallFault::Kind kind, std::string entry) {
  return {.kind = kind, .detail = std::move(entry)};
}

// Refuses a run holding files that no file system holds: a file without a name, or one whose
// name is also a folder's. `later` are the entries after the run in the sorted order. Gives
// whether a name of the run is a folder's but for case, or a path lies inside it but for case.
Result<bool, InstallFault> run_also_folder(std::span<const EntryIndex> run, std::span<const EntryIndex> later,
                                           const zip::Directory& directory) {
  const auto& entries = directory.entries;
  const auto is_file = [&](EntryIndex i) { return !entries[i].folder; };
  const std::string_view run_name = directory.name(entries[run.front()]);
  if (run_name.empty()) {
    return fail(naming_fault(InstallFault::Kind::empty_name,
                             zip::entry_by_number(*std::ranges::find_if(run, is_file))));
  }
  const auto inside = std::ranges::find_if_not(
      later, [&](EntryIndex i) { return folded_inside(directory.name(entries[i]), run_name); });
  const auto after = later.first(static_cast<std::size_t>(inside - later.begin()));
  if (const auto file = file_also_folder(run, after, directory)) {
    return fail(
        naming_fault(InstallFault::Kind::file_and_folder, std::string(directory.name(entries[*file]))));
  }
  return !std::ranges::all_of(run, is_file) || !after.empty();
}

// Every entry a job of its own, in directory order.
void jobs_in_order(Plan& plan, std::size_t entries) {
  plan.order.resize(entries);
  plan.jobs.resize(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    plan.order[i] = static_cast<EntryIndex>(i);
    plan.jobs[i] = {.first = static_cast<EntryIndex>(i), .count = 1, .weight = 0};
  }
}

// The jobs. Sorting every name once finds, without a table of names: files whose names differ
// only in case, which become one job in directory order while the rest stay parallel; two files
// of one path, refused; a name taken both as a file and as a folder (by a folder entry, or
// inside another entry's path) and a file without a name, refused, as no file system holds
// them; and such names differing only in case, where the outcome on a case-blind file system
// would depend on the order of writes, so that every entry is then written in directory order.
Result<Plan, InstallFault> plan_jobs(const zip::Directory& directory) {
  const auto& entries = directory.entries;
  const auto name = [&](EntryIndex i) { return directory.name(entries[i]); };
  Plan plan;
  auto& order = plan.order;
  order.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order[i] = static_cast<EntryIndex>(i);
  std::ranges::sort(order, [&](EntryIndex a, EntryIndex b) {
    const auto by_name = folded_order(name(a), name(b));
    return by_name != 0 ? by_name < 0 : a < b;
  });
  // Runs of one name but for case; the files of each are kept at the front of `order`.
  plan.jobs.reserve(entries.size());
  std::size_t files = 0;
  for (std::size_t at = 0; at < order.size();) {
    std::size_t end = at + 1;
    while (end < order.size() && folded_order(name(order[at]), name(order[end])) == 0) ++end;
    const auto run = std::span(order).subspan(at, end - at);
    const auto file_count = std::ranges::count_if(run, [&](EntryIndex i) { return !entries[i].folder; });
    if (file_count > 1 && one_path_twice(run, directory)) {
      return fail(InstallFault{.kind = InstallFault::Kind::one_path_twice});
    }
    if (file_count > 0) {
      const auto also_folder = run_also_folder(run, std::span(order).subspan(end), directory);
      if (!also_folder) return fail(also_folder.error());
      plan.in_order = plan.in_order || *also_folder;
      Job job{.first = static_cast<EntryIndex>(files), .count = 0, .weight = 0};
      for (const EntryIndex i : run) {
        if (entries[i].folder) continue;
        order[files++] = i;  // at or before the place read: nothing unread is overwritten
        ++job.count;
        job.weight += entries[i].size;  // what scheduling counts
      }
      plan.jobs.push_back(job);
    }
    at = end;
  }
  if (plan.in_order) {
    jobs_in_order(plan, entries.size());
    return plan;
  }
  order.resize(files);
  std::ranges::sort(plan.jobs, {}, [&](const Job& job) { return order[job.first]; });
  return plan;
}

std::uint64_t unpacked_size(const zip::Directory& directory) {
  std::uint64_t sum = 0;
  for (const auto& entry : directory.entries) sum += entry.folder ? 0 : entry.size;
  return sum;
}

// Every folder the unpack made (each entry's folder and every folder above it), deepest first,
// so that a folder's entries reach the disk before the entry that names it.
std::vector<std::string_view> folders_deepest_first(const zip::Directory& directory) {
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> folders;
  for (const auto& entry : directory.entries) {
    const std::string_view name = directory.name(entry);
    for (auto folder = entry.folder ? name : parent_of(name); !folder.empty() && seen.insert(folder).second;
         folder = parent_of(folder)) {
      folders.push_back(folder);
    }
  }
  const auto depth = [](std::string_view folder) { return std::ranges::count(folder, '/'); };
  std::ranges::stable_sort(folders, std::ranges::greater{}, depth);
  return folders;
}

// Waits until each file's data, whose write-back was started as it was written, is on the disk.
// Many waits at once let the file system gather them into few journal commits, which matters
// where an archive holds many small files: `count` threads, the calling one and the rest from the
// runtime's pool for blocking work. Of several failures, the one first in the directory is given.
Result<void, InstallFault> flush_files(Runtime* runtime, std::size_t count, const zip::Directory& directory,
                                       const std::filesystem::path& stage) {
  const auto& entries = directory.entries;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::size_t failed_at = kNoFailure;
  InstallFault failure;
  const auto flush = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < entries.size();
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      if (entries[i].folder) continue;
      std::optional<InstallFault> fault;
      try {
        const auto path = out_path(stage, directory.name(entries[i]));
        const auto file = platform::open_for_reading(path);
        const auto error = file ? platform::sync_data(*file) : file.error();
        if (error) fault = write_error(error, path);
      } catch (const std::exception&) {  // out of memory
        fault = write_error(std::make_error_code(std::errc::not_enough_memory), stage);
      }
      const std::lock_guard lock(mutex);
      if (fault && i < failed_at) {
        failed_at = i;
        failure = std::move(*fault);
      }
    }
  };
  std::vector<std::future<void>> helpers;
  for (std::size_t i = 1; i < count && runtime != nullptr; ++i)
    helpers.push_back(runtime->spawn_blocking(flush));
  flush();
  for (auto& helper : helpers) helper.wait();
  if (failed_at != kNoFailure) return fail(std::move(failure));
  return {};
}

// Waits until what the unpack wrote is on the disk: each file's data, then the folders holding
// their names and the stage itself.
Result<void, InstallFault> wait_until_on_disk(Runtime* runtime, std::size_t count,
                                              const zip::Directory& directory,
                                              const std::filesystem::path& stage) {
  if (auto flushed = flush_files(runtime, count, directory, stage); !flushed) return flushed;
  for (const auto folder : folders_deepest_first(directory)) {
    if (const auto error = platform::sync_folder(stage / folder)) {
      return fail(write_error(error, stage / folder));
    }
  }
  if (const auto error = platform::sync_folder(stage)) return fail(write_error(error, stage));
  return {};
}

Result<void, InstallFault> unpack(Runtime* runtime, const std::filesystem::path& archive_path,
                                  const std::filesystem::path& stage, std::uint64_t total,
                                  const ProgressFn& progress, std::size_t workers, bool to_disk) {
  remove_tree(stage);
  if (const auto error = create_folders(stage)) return fail(write_error(error, stage));
  const auto file = platform::open_for_reading(archive_path);
  if (!file) return fail(unreadable_archive(file.error(), archive_path));
  const auto size = platform::file_size(*file);
  if (!size) return fail(unreadable_archive(size.error(), archive_path));
  const auto directory = read_entries(*file, *size);
  if (!directory) return naming_archive(fail(directory.error()), archive_path);

  auto planned = plan_jobs(*directory);
  if (!planned) return fail(std::move(planned).error());
  Plan plan = std::move(planned).value();
  const std::size_t cores = processors();
  std::size_t count = std::min({workers == 0 ? cores : workers, cores, plan.jobs.size()});
  if (plan.in_order || runtime == nullptr || count == 0) count = 1;
  if (count > 1) {
    // The largest first, so that no worker is left with a big file at the end.
    std::ranges::stable_sort(plan.jobs, [](const Job& a, const Job& b) { return a.weight > b.weight; });
  }

  const bool in_order = plan.in_order;
  Run run(*directory, stage, std::move(plan));
  if (!in_order) make_folders(*directory, stage, run);
  // Every worker reads the one open archive at its own places, with the one entry table.
  std::vector<std::future<void>> helpers;
  for (std::size_t i = 1; i < count; ++i) {
    run.joined();
    helpers.push_back(runtime->spawn_blocking([&run, &file] {
      const Leaving leaving{run};
      zip::EntryReader reader(*file);
      run.work(reader, {});
    }));
  }
  zip::EntryReader reader(*file);
  run.work(reader, [&] { run.report(progress, total); });
  run.report_until_done(progress, total);
  for (auto& helper : helpers) helper.wait();
  auto done = run.result();
  if (done && to_disk) done = wait_until_on_disk(runtime, kFlushersPerProcessor * cores, *directory, stage);
  // The archive stays beside the unpacked game until the install ends.
  if (!done && out_of_space(done.error())) done.error().needed = *size + unpacked_size(*directory);
  return naming_archive(std::move(done), archive_path);
}

}  // namespace

std::optional<std::filesystem::path> safe_entry_path(std::string_view name) {
  std::string path(name);
  const auto length = guard_in_place(path);
  if (!length) return std::nullopt;
  path.resize(*length);
  return std::filesystem::path(std::move(path));
}

Result<void, InstallFault> unpack_archive(const std::filesystem::path& archive,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress) {
  return unpack(nullptr, archive, stage, total, progress, 1, false);
}

Result<void, InstallFault> unpack_archive(Runtime& runtime, const std::filesystem::path& archive,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress, std::size_t workers) {
  return unpack(&runtime, archive, stage, total, progress, workers, false);
}

Result<void, InstallFault> unpack_to_disk(Runtime& runtime, const std::filesystem::path& archive,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress) {
  return unpack(&runtime, archive, stage, total, progress, 0, true);
}

}  // namespace ew
