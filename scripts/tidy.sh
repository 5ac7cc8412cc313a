#!/usr/bin/env bash
# Runs clang-tidy 19 with the repository's .clang-tidy over the program's, tools', benchmarks' and
# tests' sources changed since BASE (a commit), or over all of them when no BASE is given. Needs the
# dev preset's compile_commands.json. Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

base=${1:-}
sources=('src/*.cpp' 'tools/*.cpp' 'bench/*.cpp' 'tests/*.cpp')
if [ -n "$base" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- "${sources[@]}")
else
  mapfile -t files < <(git ls-files -- "${sources[@]}")
fi
# Only files the dev build compiles have a command line to check with.
mapfile -t files < <(for f in "${files[@]}"; do
  grep -qF "\"file\": \"$PWD/$f\"" build/dev/compile_commands.json && echo "$PWD/$f"
done)
[ ${#files[@]} -eq 0 ] && { echo "tidy: no sources to check"; exit 0; }
# xargs exits non-zero when any run reports a finding; only clang's per-file tallies are dropped.
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy-19 -p build/dev --quiet \
  2> >(grep -v ' generated\.$' >&2)
echo "tidy: ${#files[@]} sources clean"
