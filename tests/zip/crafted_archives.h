#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ew::test {

using ZipFiles = std::vector<std::pair<std::string, std::string>>;

// What a reference reader makes of an archive.
enum class Verdict {
  reads,              // reads every entry: the files we read, where we read them
  reads_other_names,  // reads every entry: our contents, under other names
  refuses,
};

// The verdicts of libzip, Python's zipfile and Info-ZIP's unzip.
struct Verdicts {
  Verdict libzip, python, infozip;
};

// One hand-made archive and what the reader must make of it.
struct CraftedArchive {
  const char* what;
  std::string bytes;
  // The reader's failure text; nullptr: it reads every entry, giving `files`.
  const char* refused;
  // NOLINTBEGIN(readability-redundant-member-init): GCC's -Wmissing-field-initializers needs them
  ZipFiles files = {};  // names and contents in directory order, folders left out
  // For a refused archive that other readers take: the rule that refuses it. For a read one that a
  // reader reads under other names: why ours are those its author meant.
  const char* rule = nullptr;
  // The size the reader is told, when the file has shrunk since it was measured; 0: its own.
  std::uint64_t measured_size = 0;
  // What each reference reader makes of it, where the row says.
  std::optional<Verdicts> references = std::nullopt;
  // NOLINTEND(readability-redundant-member-init)
};

// Every shape of archive that a careful reader could read two ways, and the ones it must still
// read in one.
const std::vector<CraftedArchive>& crafted_archives();

}  // namespace ew::test
