#include "support/reference_zip_readers.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "core/base64.h"
#include "core/utf8.h"
#include "support/run_program.h"

namespace ew::test {

namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

// Runs a program for at most 30 seconds (a reader that loops on a hostile archive fails the test
// instead of hanging it); its standard input is empty, so nothing can wait for an answer.
// In a UTF-8 locale: unzip gives the name of a Unicode path field in the locale's character set.
ProgramResult run_bounded(const fs::path& program, std::vector<std::string> args) {
  static const auto timeout = program_on_path("timeout");
  if (!timeout) throw std::runtime_error("timeout is not on the PATH");
  args.insert(args.begin(),
              {timeout->string(), "--kill-after=2", "30", "env", "LC_ALL=C.UTF-8", program.string()});
  auto result = run_program(args);
  if (result.exit_code == 124) result.out = "timed out";
  return result;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Prints "accepted" and then one line per file, "NAME CONTENTS" in Base64, or "refused WHY". The
// names are as zipfile reads them: UTF-8 where flagged, else code page 437.
constexpr const char* python_reader = R"(
import base64, sys, zipfile
def b64(data):
    return base64.b64encode(data).decode()
try:
    with zipfile.ZipFile(sys.argv[1]) as archive:
        bad = archive.testzip()
        if bad is not None:
            raise zipfile.BadZipFile("bad CRC-32 of " + ascii(bad))
        files = []
        for info in archive.infolist():
            if info.orig_filename.endswith("/"):
                continue
            name = info.orig_filename.encode("utf-8")
            files.append(b64(name) + " " + b64(archive.read(info)))
    print("accepted")
    for line in files:
        print(line)
except Exception as error:
    print("refused", ascii(error))
)";

ReferenceReading read_with_python(const fs::path& python, const fs::path& archive) {
  const auto result = run_bounded(python, {"-I", "-c", python_reader, archive.string()});
  const auto lines = lines_of(result.out);
  ReferenceReading reading;
  if (result.exit_code != 0 || lines.empty() || lines.front() != "accepted") {
    reading.error = result.out.empty() ? "python3 exit " + std::to_string(result.exit_code) : result.out;
    return reading;
  }
  reading.opened = true;
  for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
    const auto space = line->find(' ');
    auto name = decode_base64_canonical(std::string_view(*line).substr(0, space));
    auto contents = decode_base64_canonical(std::string_view(*line).substr(space + 1));
    if (space == std::string::npos || !name || !contents) throw std::runtime_error("python3 said " + *line);
    reading.files.emplace_back(std::move(*name), std::move(*contents));
  }
  return reading;
}

// unzip takes names as patterns: its wildcards and a leading '-' (an option) are escaped.
std::string unzip_pattern(std::string_view name) {
  std::string pattern;
  for (const char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || (c == '-' && pattern.empty()))
      pattern += '\\';
    pattern += c;
  }
  return pattern;
}

bool only_prefix_warnings(std::string_view out) {
  const auto lines = lines_of(out);
  return std::ranges::all_of(lines, [](const std::string& line) {
    return line.ends_with(" extra bytes at beginning or within zipfile") ||
           line == "  (attempting to process anyway)";
  });
}

// unzip gives a name from DOS, OS/2 or NTFS converted from its code page to ISO 8859-1, and any
// other as its bytes: a name that is not UTF-8 is read as ISO 8859-1.
std::string infozip_name_text(const std::string& name) {
  if (is_valid_utf8(name)) return name;
  std::string text;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

ReferenceReading read_with_infozip(const fs::path& unzip, const fs::path& archive) {
  ReferenceReading reading;
  const auto listing = run_bounded(unzip, {"-Z1", archive.string()});
  if (listing.exit_code != 0 && listing.exit_code != 1) {
    reading.error = "unzip -Z1 exit " + std::to_string(listing.exit_code) + ": " + listing.out;
    return reading;
  }
  reading.opened = true;
  const auto test = run_bounded(unzip, {"-tqq", archive.string()});
  const bool passed = test.exit_code == 0 || (test.exit_code == 1 && only_prefix_warnings(test.out));
  if (!passed) {
    reading.error = "unzip -tqq exit " + std::to_string(test.exit_code) + ": " + test.out;
    return reading;
  }
  for (auto& name : lines_of(listing.out)) {
    if (name.ends_with('/')) continue;
    auto contents = run_bounded(unzip, {"-qq", "-p", archive.string(), unzip_pattern(name)});
    if (contents.exit_code != 0 && contents.exit_code != 1) {
      reading.error = name + ": unzip -p exit " + std::to_string(contents.exit_code);
      return reading;
    }
    reading.files.emplace_back(infozip_name_text(name), std::move(contents.out));
  }
  return reading;
}

// A name as a test log can show it: printable ASCII kept, every other byte as \xNN.
std::string shown(std::string_view bytes) {
  std::ostringstream text;
  text << '"';
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      text << c;
    } else {
      constexpr std::string_view digits = "0123456789abcdef";
      text << "\\x" << digits[byte >> 4] << digits[byte & 0xf];
    }
  }
  text << '"';
  return text.str();
}

std::string described(const std::pair<std::string, std::string>& file) {
  return shown(file.first) + " (" + std::to_string(file.second.size()) + " bytes)";
}

}  // namespace

ReferenceReadings read_with_references(const fs::path& archive) {
  ReferenceReadings readings;
  readings.libzip = read_with_libzip(archive);
  if (const auto python = program_on_path("python3")) readings.python = read_with_python(*python, archive);
  if (const auto unzip = program_on_path("unzip")) readings.infozip = read_with_infozip(*unzip, archive);
  return readings;
}

bool all_accept(const ReferenceReadings& readings) {
  const auto accepts = [](const std::optional<ReferenceReading>& reading) {
    return !reading || (reading->opened && reading->error.empty());
  };
  return accepts(readings.libzip) && accepts(readings.python) && accepts(readings.infozip);
}

testing::AssertionResult reads_as(const ReferenceReading& reading, const Files& ours) {
  if (!reading.opened || !reading.error.empty()) {
    return testing::AssertionFailure() << "the reader refused the archive: " << reading.error;
  }
  auto theirs = reading.files;
  auto mine = ours;
  std::ranges::sort(theirs);
  std::ranges::sort(mine);
  std::string differences;
  Files only_theirs;
  Files only_mine;
  std::ranges::set_difference(theirs, mine, std::back_inserter(only_theirs));
  std::ranges::set_difference(mine, theirs, std::back_inserter(only_mine));
  for (const auto& file : only_theirs) differences += "\n  the reader's only: " + described(file);
  for (const auto& file : only_mine) differences += "\n  ours only: " + described(file);
  if (differences.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the reader found other files than ours:" << differences;
}

}  // namespace ew::test
