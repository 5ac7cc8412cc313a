#include "game/unpack.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <span>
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
constexpr unsigned kFileMode = 0644;
constexpr unsigned kExecuteBits = 0111;
// The file type bits of a Unix mode, as Unix-made archives record it, and a plain file's type.
constexpr std::uint32_t kTypeBits = 0170000;
constexpr std::uint32_t kPlainFile = 0100000;
constexpr std::size_t kNoFailure = std::numeric_limits<std::size_t>::max();

bool is_separator(char c) { return c == '/' || c == '\\'; }

InstallFault unzip_error(const zip::Failure& failure) {
  return {.kind = InstallFault::Kind::unzip, .detail = zip::failure_text(failure)};
}

InstallFault unreadable_archive(const std::error_code& error) {
  return {.kind = InstallFault::Kind::unreadable_archive, .error = error};
}

// The mode a file is created with: rw-r--r-- and the execute bits that a Unix-made archive
// records for a plain file (a link's bits mean nothing for the file it becomes here).
unsigned file_mode(const zip::Entry& entry) {
  if (!entry.unix_mode) return kFileMode;
  const std::uint32_t type = *entry.unix_mode & kTypeBits;
  if (type != 0 && type != kPlainFile) return kFileMode;
  return kFileMode | (*entry.unix_mode & kExecuteBits);
}

std::filesystem::path out_path(const std::filesystem::path& stage, const zip::Entry& entry) {
  return entry.name.empty() ? stage : stage / entry.name;
}

// The folder holding an entry's path, below the stage: "" for the stage itself.
std::string_view parent_of(std::string_view relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

// Entries written one after another by one worker, in directory order: files sharing a name. Its
// entries are `Plan::order[first]` and the `count - 1` after it.
struct Job {
  std::size_t first = 0;
  std::size_t count = 0;
  std::uint64_t weight = 0;
};

// The jobs, each a run of one list of entries, so that a job costs no allocation of its own.
struct Plan {
  std::vector<std::size_t> order;
  std::vector<Job> jobs;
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

// The archive's entries, each with its guarded path below the stage in place of its name ("/"
// between names; empty: the stage itself), checked before anything is written.
Result<std::vector<zip::Entry>, InstallFault> read_entries(const platform::FileHandle& file,
                                                           std::uint64_t size) {
  auto entries = zip::read_directory(file, size);
  if (!entries) return fail(unzip_error(entries.error()));
  for (auto& entry : *entries) {
    const auto relative = safe_entry_path(entry.name);
    if (!relative)
      return fail(InstallFault{.kind = InstallFault::Kind::outside_folder, .detail = entry.name});
    entry.name = relative->generic_string();
  }
  return std::move(entries).value();
}

// True when a name is taken both as a file and as a folder (by a folder entry or inside some
// other entry's path): then the outcome depends on the order of writes, so it must stay the
// directory's.
bool files_and_folders_collide(const std::vector<zip::Entry>& entries) {
  FoldedNames files;
  FoldedNames folders{""};
  for (const auto& entry : entries) {
    (entry.folder ? folders : files).insert(entry.name);
    for (auto parent = parent_of(entry.name); !parent.empty(); parent = parent_of(parent)) {
      if (!folders.insert(parent).second) break;
    }
  }
  return std::ranges::any_of(files, [&](std::string_view file) { return folders.contains(file); });
}

// Allocates a large file's blocks before it is written, leaving its size to the writes. Only a
// hint: where the file system cannot, the file grows as it is written. The reader has refused a
// size the entry's data cannot give.
void reserve_if_large(const platform::FileHandle& file, const zip::Entry& entry) {
  if (entry.size >= kPreallocateFrom) platform::reserve_blocks(file, entry.size);
}

// The reader checks the size before it reports the end, so no reserved block is left past it.
Result<void, InstallFault> write_file(zip::EntryReader& reader, const std::filesystem::path& out,
                                      const zip::Entry& entry, std::vector<char>& buffer) {
  if (auto opened = reader.open(entry); !opened) return fail(unzip_error(opened.error()));
  // A link is never created here: the stage holds only plain files and folders.
  auto file = platform::create_file(out, file_mode(entry), platform::ModeRule::masked);
  if (!file) return fail(write_error(file.error()));
  reserve_if_large(*file, entry);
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
  Run(const std::vector<zip::Entry>& entries, const std::filesystem::path& stage, Plan plan,
      bool make_parents)
      : entries_(entries), stage_(stage), plan_(std::move(plan)), make_parents_(make_parents) {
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
  void work(zip::EntryReader& reader, const std::function<void()>& after_job) {
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
      const std::size_t next = next_job_.fetch_add(1, std::memory_order_relaxed);
      if (next >= plan_.jobs.size()) return;
      const Job& job = plan_.jobs[next];
      for (const std::size_t entry : std::span(plan_.order).subspan(job.first, job.count)) {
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
  bool write_entry(zip::EntryReader& reader, std::size_t entry, std::vector<char>& buffer) {
    const zip::Entry& what = entries_[entry];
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

  const std::vector<zip::Entry>& entries_;
  const std::filesystem::path& stage_;
  const Plan plan_;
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
void make_folders(const std::vector<zip::Entry>& entries, const std::filesystem::path& stage, Run& run) {
  std::unordered_set<std::string_view> made{""};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const std::string_view folder = entry.folder ? std::string_view(entry.name) : parent_of(entry.name);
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

bool folded_less(std::string_view a, std::string_view b) {
  return std::ranges::lexicographical_compare(
      a, b, {}, [](char c) { return ascii_lower(c); }, [](char c) { return ascii_lower(c); });
}

// True when two of a job's files have one path: readers differ on which of them the archive
// means, the first or the last. Leaves the job in directory order.
bool one_path_twice(std::span<std::size_t> job, const std::vector<zip::Entry>& entries) {
  const auto name = [&](std::size_t i) { return std::string_view(entries[i].name); };
  std::ranges::sort(job, {}, name);
  const bool twice = std::ranges::adjacent_find(job, {}, name) != job.end();
  std::ranges::sort(job);
  return twice;
}

// Files whose names differ only in case are one job, in directory order; the rest stay parallel.
// Sorting the files by name finds the shared names without a table of them.
Result<Plan, InstallFault> file_jobs(const std::vector<zip::Entry>& entries) {
  Plan plan;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].folder) plan.order.push_back(i);
  }
  std::ranges::stable_sort(plan.order, folded_less,
                           [&](std::size_t i) { return std::string_view(entries[i].name); });
  for (std::size_t at = 0; at < plan.order.size(); ++at) {
    const auto& entry = entries[plan.order[at]];
    if (at == 0 || !ascii_iequal(entries[plan.order[at - 1]].name, entry.name))
      plan.jobs.push_back({at, 0, 0});
    ++plan.jobs.back().count;
    plan.jobs.back().weight += entry.size;  // what scheduling counts
  }
  for (const Job& job : plan.jobs) {
    if (job.count > 1 && one_path_twice(std::span(plan.order).subspan(job.first, job.count), entries))
      return fail(InstallFault{.kind = InstallFault::Kind::one_path_twice});
  }
  std::ranges::sort(plan.jobs, {}, [&](const Job& job) { return plan.order[job.first]; });
  return plan;
}

// Every entry a job of its own, in directory order.
Plan entry_jobs(std::size_t entries) {
  Plan plan;
  for (std::size_t i = 0; i < entries; ++i) {
    plan.order.push_back(i);
    plan.jobs.push_back({i, 1, 0});
  }
  return plan;
}

// The jobs, in directory order where a name is both a file and a folder. Every archive's files
// are grouped by name, so that two of one path are refused either way.
Result<Plan, InstallFault> plan_jobs(const std::vector<zip::Entry>& entries, bool in_order) {
  auto by_name = file_jobs(entries);
  if (!by_name || !in_order) return by_name;
  return entry_jobs(entries.size());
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
  auto planned = plan_jobs(*entries, in_order);
  if (!planned) return fail(std::move(planned).error());
  Plan plan = std::move(planned).value();
  const std::size_t cores = processors();
  std::size_t count = std::min({workers == 0 ? cores : workers, cores, plan.jobs.size()});
  if (in_order || runtime == nullptr || count == 0) count = 1;
  if (count > 1) {
    // The largest first, so that no worker is left with a big file at the end.
    std::ranges::stable_sort(plan.jobs, [](const Job& a, const Job& b) { return a.weight > b.weight; });
  }

  Run run(*entries, stage, std::move(plan), in_order);
  if (!in_order) make_folders(*entries, stage, run);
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
