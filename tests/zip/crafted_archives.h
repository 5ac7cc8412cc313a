#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ew::test {

using ZipFiles = std::vector<std::pair<std::string, std::string>>;

// What a reference reader makes of an archive, where a case states it.
enum class Verdict { unstated, accepts, refuses };

struct ReferenceVerdicts {
  Verdict libzip = Verdict::unstated;
  Verdict python = Verdict::unstated;
  Verdict infozip = Verdict::unstated;
};

// One hand-made archive and what the reader must make of it.
struct CraftedArchive {
  const char* what;
  std::string bytes;
  // The reader's failure text; nullptr: it reads every entry, giving `files`.
  const char* refused;
  // NOLINTBEGIN(readability-redundant-member-init): GCC's -Wmissing-field-initializers needs them
  ZipFiles files = {};  // names and contents in directory order, folders left out
  // For a refused archive that other readers take: the rule that refuses it.
  const char* rule = nullptr;
  // The size the reader is told, when the file has shrunk since it was measured; 0: its own.
  std::uint64_t measured_size = 0;
  // What libzip, Python's zipfile and Info-ZIP's unzip make of it, checked where they are present.
  ReferenceVerdicts references = {};
  // NOLINTEND(readability-redundant-member-init)
};

// Every shape of archive that a careful reader could read two ways, and the ones it must still
// read in one.
const std::vector<CraftedArchive>& crafted_archives();

}  // namespace ew::test
