#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the program's and tools' sources changed
# since BASE (a commit), or over all of them when no BASE is given. Needs the dev preset's
# compile_commands.json. The tests are left out: they capture structured bindings in lambdas, which
# GCC takes and Debian's clang-tidy 14 cannot parse.
set -euo pipefail
cd "$(dirname "$0")/.."

base=${1:-}
if [ -n "$base" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp' 'tools/*.cpp' 'bench/*.cpp')
else
  mapfile -t files < <(git ls-files -- 'src/*.cpp' 'tools/*.cpp' 'bench/*.cpp')
fi
# Only files the dev build compiles have a command line to check with.
mapfile -t files < <(for f in "${files[@]}"; do
  grep -qF "\"file\": \"$PWD/$f\"" build/dev/compile_commands.json && echo "$PWD/$f"
done)
[ ${#files[@]} -eq 0 ] && { echo "tidy: no sources to check"; exit 0; }
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/dev --quiet 2>/dev/null
echo "tidy: ${#files[@]} sources clean"
