#pragma once

#include <string>
#include <vector>

namespace ew::test {

struct ProgramResult {
  int exit_code = -1;
  std::string out;
};

// Runs a program with arguments (no shell) in the current environment, feeding `input` to its
// standard input, and waits for it.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace ew::test
