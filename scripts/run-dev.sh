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

# shellcheck source=dev-servers.sh
source scripts/dev-servers.sh
server_log=build/dev-server.log
trap stop_dev_servers EXIT
if ! start_dev_servers build/dev/tools/dev-server/emberwake-dev-server "$server_log" 30; then
  echo "The development servers did not start:" >&2
  cat "$server_log" >&2
  exit 1
fi
export EW_DEV_CONNECT_TO="$dev_connect_to"
head -n 1 "$server_log"
echo "Requests are logged to $server_log"

if [ -x build/dev/src/shell/emberwake-launcher ]; then
  build/dev/src/shell/emberwake-launcher
else
  echo "The window is not built yet; answering boot headless instead:"
  build/dev/tools/emberwake-invoke boot
fi
