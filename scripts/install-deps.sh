#!/usr/bin/env bash
# Installs everything needed to build, run and test the launcher on a fresh Debian 12 machine.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git clang clang-format clang-tidy-19 libclang-rt-14-dev \
  libcurl4-openssl-dev libssl-dev libzip-dev zlib1g-dev libbrotli-dev nlohmann-json3-dev \
  libgtk-3-dev libwebkit2gtk-4.1-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev \
  ca-certificates openssl zip unzip libarchive-tools python3 curl nginx-light time \
  xvfb xauth webkit2gtk-driver dbus-x11 chromium xdotool x11-utils imagemagick shellcheck \
  at-spi2-core python3-gi gir1.2-atspi-2.0

# The page tests run on Node.js; the machine image may already ship its own build with npm.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -q --no-install-recommends nodejs npm
fi

# The page tests' own packages, pinned by tests/page/package-lock.json.
(cd "$(dirname "$0")/../tests/page" && npm ci --no-audit --no-fund)
