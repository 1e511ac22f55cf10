#!/usr/bin/env bash
# Builds the Windows target (the `windows` preset: mingw-w64 cross build) and runs its tests
# under wine, headless, in a fresh wine prefix under build/. Exits non-zero when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

export WINEPREFIX="$PWD/build/wineprefix-test"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  echo "== Windows part took $((SECONDS - start)) s"
}
trap stop_wine EXIT

# A fresh prefix per run: nothing a previous run left in the Windows registry or file system
# counts. scripts/wine-run.sh creates it (crash dialogs off) on its first call.
wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
scripts/wine-run.sh cmd /c exit 0 >/dev/null

cmake --preset windows >/dev/null
cmake --build --preset windows -j 2
status=0
ctest --preset windows -j 2 || status=1
# qvxCom.dll registered with regsvr32 and driven from C++, VBScript and JScript against the
# native reference service (built by the native part of scripts/test.sh, else built there).
scripts/test-com-wine.sh build/windows || status=1
exit $status
