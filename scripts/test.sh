#!/usr/bin/env bash
# Builds every preset and runs every test: the development build, the release build, the tests
# under ASan+UBSan, the concurrency tests under TSan, and short libFuzzer runs; clang-tidy checks the
# sources against .clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

echo "== format"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror

for preset in dev release asan tsan fuzz; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== tidy"
bash scripts/tidy.sh

for preset in dev asan tsan fuzz; do
  echo "== test: $preset"
  ctest --preset "$preset"
done
