#!/usr/bin/env bash
# Builds the launcher and the development servers of the development preset, starts the servers
# on a free port and runs the launcher against them; the servers stop when the launcher exits.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
# Only what this run needs, so the window comes up without waiting for the tests and benchmarks.
targets=(emberwake-dev-server)
if grep -q '^EW_BUILD_SHELL:BOOL=ON$' build/dev/CMakeCache.txt; then
  targets+=(emberwake-launcher)
else
  targets+=(emberwake-invoke)
fi
cmake --build --preset dev -j "$(nproc)" --target "${targets[@]}"
export EW_LAUNCHER_HOME="${EW_LAUNCHER_HOME:-$PWD/build/dev-home}"

server_log=build/dev-server.log
build/dev/tools/dev-server/emberwake-dev-server --port 0 >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT

# The servers print where they listen as soon as they are ready.
connect_to=
for _ in $(seq 300); do
  connect_to=$(sed -n 's/^EW_DEV_CONNECT_TO=//p' "$server_log")
  if [ -n "$connect_to" ] || ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$connect_to" ]; then
  echo "The development servers did not start:" >&2
  cat "$server_log" >&2
  exit 1
fi
export EW_DEV_CONNECT_TO="$connect_to"
head -n 1 "$server_log"
echo "Requests are logged to $server_log"

if [ -x build/dev/src/shell/emberwake-launcher ]; then
  build/dev/src/shell/emberwake-launcher
else
  echo "The window is not built yet; answering boot headless instead:"
  build/dev/tools/emberwake-invoke boot
fi
