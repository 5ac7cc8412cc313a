// Whatever the archive's bytes, the unpack answers a value and writes nothing beside its stage, and
// the workers that share one open archive come to the verdict of the one-thread unpack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "archive_input.h"
#include "core/runtime.h"
#include "game/unpack.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> failure_of(const ew::Result<void, ew::InstallFault>& result) {
  if (result) return std::nullopt;
  return ew::install_fault_text(result.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ew::Runtime runtime;
  const auto& work = work_folder("fuzz-unpack");
  const auto archive = archive_of(work, data, size);
  const auto alone = failure_of(ew::unpack_archive(archive, work / "stage", size, [](auto...) {}));
  const auto shared = failure_of(ew::unpack_archive(
      runtime, archive, work / "stage", size, [](auto...) {}, 4));
  if (alone != shared) std::abort();
  for (const auto& entry : fs::directory_iterator(work)) {
    const auto name = entry.path().filename();
    if (name != "archive.zip" && name != "stage") std::abort();
  }
  return 0;
}
