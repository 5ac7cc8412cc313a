// Whatever the archive's bytes, the unpack answers a value and writes nothing beside its stage.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/unpack.h"

namespace {

namespace fs = std::filesystem;

const fs::path& work_folder() {
  static const fs::path folder = [] {
    // In the working folder (the build tree under ctest): libFuzzer may end without running exit
    // handlers, so nothing is left in the shared temporary folder.
    auto made = fs::current_path() / ("fuzz-unpack-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& work = work_folder();
  const auto archive = work / "archive.zip";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static_cast<void>(ew::unpack_archive(archive, work / "stage", size, [](auto...) {}));
  for (const auto& entry : fs::directory_iterator(work)) {
    const auto name = entry.path().filename();
    if (name != "archive.zip" && name != "stage") std::abort();
  }
  return 0;
}
