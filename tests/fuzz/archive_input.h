#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// A folder of this fuzz process's own in the working folder (the build tree under ctest), not in
// the shared temporary folder: libFuzzer may end without running exit handlers.
inline const std::filesystem::path& work_folder(const std::string& fuzzer) {
  static const std::filesystem::path folder = [&] {
    auto made = std::filesystem::current_path() / (fuzzer + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    return made;
  }();
  return folder;
}

// The input written to "archive.zip" in `work`.
inline std::filesystem::path archive_of(const std::filesystem::path& work, const std::uint8_t* data,
                                        std::size_t size) {
  auto archive = work / "archive.zip";
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return archive;
}
