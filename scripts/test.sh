#!/usr/bin/env bash
# Builds every preset and runs every test: the development build, the release build, the tests
# under ASan+UBSan, the concurrency tests under TSan, and short libFuzzer runs; clang-tidy checks the
# sources against .clang-tidy, ESLint the page's scripts and ShellCheck the shell scripts.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

echo "== format"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror

echo "== lint"
tests/page/node_modules/.bin/eslint --config tests/page/eslint.config.mjs ui/*.js src/shell/bridge.js tests/page/*.mjs
mapfile -t shell_scripts < <(git ls-files -- '*.sh')
shellcheck --external-sources --source-path=SCRIPTDIR .ci/run "${shell_scripts[@]}"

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
