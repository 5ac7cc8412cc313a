#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/unpack.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/text_like.h"

namespace ew {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // relative path, UTF-8 -> contents

// A game whose names leave ASCII, as a release folder on a developer's machine holds them.
const Files& release() {
  static const Files files = {
      {"Emberwake.exe", "game"},
      {"Emberwake_Data/donn\xC3\xA9"
       "es/caf\xC3\xA9.txt",
       "au lait"},
      {"Emberwake_Data/na\xC3\xAFve.txt", "plain"},
      {"Emberwake_Data/\xE6\x97\xA5\xE6\x9C\xAC/level.bin", test::text_like(50000, 1)},
  };
  return files;
}

Files files_in(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(folder).generic_string()] = test::read_file(entry.path());
    }
  }
  return files;
}

// A release tool, run in the release folder on its two top-level names in the locale given.
struct ReleaseTool {
  const char* what;
  const char* program;
  std::vector<std::string> args;  // ARCHIVE stands for the archive's path
  const char* locale;
  bool to_standard_output = false;
};

void PrintTo(const ReleaseTool& tool, std::ostream* out) { *out << tool.what; }

class ReleaseTools : public ::testing::TestWithParam<ReleaseTool> {};

// Every file is installed under the name its author gave it, with its bytes.
TEST_P(ReleaseTools, WriteArchivesThatUnpackUnderTheMeantNames) {
  const ReleaseTool& tool = GetParam();
  const auto program = test::program_on_path(tool.program);
  if (!program) GTEST_SKIP() << tool.program << " is not on the PATH";
  test::TempDir dir;
  for (const auto& [name, contents] : release()) test::write_file(dir / "release" / name, contents);
  const auto archive = dir / "game.zip";
  std::vector<std::string> argv = {test::program_on_path("env")->string(), "-C", (dir / "release").string(),
                                   std::string("LC_ALL=") + tool.locale, program->string()};
  for (const auto& arg : tool.args) argv.push_back(arg == "ARCHIVE" ? archive.string() : arg);
  argv.insert(argv.end(), {"Emberwake.exe", "Emberwake_Data"});
  const auto made = test::run_program(argv);
  ASSERT_EQ(made.exit_code, 0) << made.out;
  if (tool.to_standard_output) test::write_file(archive, made.out);

  const auto unpacked = unpack_archive(archive, dir / "stage", fs::file_size(archive), [](auto...) {});
  ASSERT_TRUE(unpacked.ok()) << install_fault_text(unpacked.error());
  EXPECT_EQ(files_in(dir / "stage"), release());
}

INSTANTIATE_TEST_SUITE_P(
    OnThisMachine, ReleaseTools,
    ::testing::Values(
        // Info-ZIP zip writes the names' bytes, unflagged, in any locale.
        ReleaseTool{"Info-ZIP zip in a UTF-8 locale", "zip", {"-qr", "ARCHIVE"}, "C.UTF-8"},
        ReleaseTool{"Info-ZIP zip in the POSIX locale", "zip", {"-qr", "ARCHIVE"}, "C"},
        ReleaseTool{"Info-ZIP zip with zip64 records", "zip", {"-qr", "-fz", "ARCHIVE"}, "C.UTF-8"},
        // To a stream zip follows each entry's data with a data descriptor.
        ReleaseTool{"Info-ZIP zip to its standard output", "zip", {"-qr", "-"}, "C.UTF-8", true},
        ReleaseTool{
            "bsdtar to its standard output", "bsdtar", {"--format", "zip", "-cf", "-"}, "C.UTF-8", true},
        ReleaseTool{"bsdtar in the POSIX locale", "bsdtar", {"--format", "zip", "-cf", "ARCHIVE"}, "C"},
        ReleaseTool{"Python's zipfile", "python3", {"-m", "zipfile", "-c", "ARCHIVE"}, "C.UTF-8"},
        ReleaseTool{"7-Zip", "7z", {"a", "-tzip", "-bso0", "ARCHIVE"}, "C.UTF-8"}));

}  // namespace
}  // namespace ew
