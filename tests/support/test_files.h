/*
 * Declares the byte-exact whole-file write and read helpers for tests.
 */
#pragma once

#include <filesystem>
#include <string>

namespace ew::test {

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace ew::test
