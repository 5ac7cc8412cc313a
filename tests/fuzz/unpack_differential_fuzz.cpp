// Whenever our unpack accepts an archive, libzip reads the same files from it: our reader may
// refuse more than libzip, never read an archive otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "archive_input.h"
#include "game/unpack.h"
#include "support/libzip_reading.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // relative path -> contents

// Keys are relative to the stage with '/' separators, the same form as the generic_string keys
// from files_of, so the two maps compare path for path.
Files files_in(const fs::path& stage) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(stage)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(stage).generic_string()] = {std::istreambuf_iterator<char>(file),
                                                                      {}};
  }
  return files;
}

// The files libzip's reading makes where every entry is written in directory order.
Files files_of(const ew::test::ReferenceReading& reading) {
  Files files;
  for (const auto& [name, contents] : reading.files) {
    const auto path = ew::safe_entry_path(name);
    files[path ? path->generic_string() : "(outside) " + name] = contents;
  }
  return files;
}

// Prints the message, the path and the size of the file on the side that has it, then aborts.
// Callers pass only a path present in `files`, so `found` is valid.
[[noreturn]] void differs(const char* what, const std::string& path, const Files& files) {
  const auto found = files.find(path);
  std::fprintf(stderr, "%s: \"%s\" (%zu bytes)\n", what, path.c_str(), found->second.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& work = work_folder("fuzz-unpack-differential");
  const auto archive = archive_of(work, data, size);
  // Stops here when our unpack refuses the input: refusing more than libzip is allowed.
  if (!ew::unpack_archive(archive, work / "stage", size, [](auto...) {})) return 0;
  const auto reading = ew::test::read_with_libzip(archive, ew::test::LibzipReading::files_as_unpacked);
  // Anything we accepted must also open and read in libzip without error.
  if (!reading.opened || !reading.error.empty()) {
    std::fprintf(stderr, "we unpacked what libzip refuses: %s\n", reading.error.c_str());
    std::abort();
  }
  const auto ours = files_in(work / "stage");
  const auto theirs = files_of(reading);
  for (const auto& [path, contents] : ours) {
    const auto found = theirs.find(path);
    if (found == theirs.end()) differs("we unpacked a file libzip does not read", path, ours);
    if (found->second != contents) differs("we unpacked other contents than libzip reads", path, ours);
  }
  for (const auto& file : theirs) {
    if (!ours.contains(file.first)) differs("libzip reads a file we did not unpack", file.first, theirs);
  }
  return 0;
}
