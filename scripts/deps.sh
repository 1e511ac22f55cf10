#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libssl-dev openssl libsqlite3-dev sqlite3 libexpat1-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The Windows toolchain (mingw-w64, wine) and the cross-built libraries.
if [ -x "$(dirname "$0")/deps-windows.sh" ] && [ "${QVX_SKIP_WINDOWS:-0}" != 1 ]; then
  "$(dirname "$0")/deps-windows.sh"
fi
