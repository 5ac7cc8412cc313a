#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ew::test {

struct ProgramResult {
  int exit_code = -1;
  std::string out;
};

// Runs a program with arguments (no shell) in the current environment, feeding `input` to its
// standard input, and waits for it.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input = "");

// The program of that name in a folder of the PATH, as a shell would find it.
std::optional<std::filesystem::path> program_on_path(std::string_view name);

}  // namespace ew::test
