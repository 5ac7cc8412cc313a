#!/usr/bin/env bash
# Builds the development preset and starts what exists of the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
export EW_LAUNCHER_HOME="${EW_LAUNCHER_HOME:-$PWD/build/dev-home}"
if [ -x build/dev/src/shell/emberwake-launcher ]; then
  exec build/dev/src/shell/emberwake-launcher
fi
echo "The window is not built yet; answering boot headless instead:"
exec build/dev/tools/emberwake-invoke boot
