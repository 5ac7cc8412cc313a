/*
 * Whole-file helpers in binary mode: write_file creates the parent folders and replaces any
 * content, and read_file returns every byte, or empty when it cannot open the file.
 */
#include "support/test_files.h"

#include <fstream>
#include <iterator>

namespace ew::test {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace ew::test
