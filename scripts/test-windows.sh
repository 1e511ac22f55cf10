#!/usr/bin/env bash
# Builds the Windows target (the `windows` preset: mingw-w64 cross build) and runs its tests
# under wine, headless, in a fresh wine prefix under build/, then proves the registered COM
# module (scripts/test-com-wine.sh) and the Windows bundle (scripts/test-bundle.sh, in a prefix
# of its own). Exits non-zero when a test fails.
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

# Wine 8's server can stop on an assertion of its own ("complete_async_poll: Assertion
# `output->count == signaled_count' failed") when a socket wait ends as its time-out expires,
# which a loaded machine makes more likely. Every program of the prefix then hangs until its time
# limit (the test preset's, or QVX_WINE_TIMEOUT in scripts/wine-run.sh). A stage that failed that
# way runs once more on a fresh server and says so; any other failure stands.
server_crashed() { grep -q 'wineserver.*Assertion' "$1"; }
fresh_server() {
  echo "== wine's server stopped on its own assertion (above); the stage runs once more"
  wineserver -k >/dev/null 2>&1 || true
}

# Runs a stage (a function) with its output kept in the stage log; when it failed because wine's
# server stopped, runs it once more with the further arguments given.
stage() {
  local run=$1
  shift
  if "$run" 2>&1 | tee "$log"; then return 0; fi
  server_crashed "$log" || return 1
  fresh_server
  "$run" "$@"
}
unit_tests() { ctest --preset windows -j 2 "$@"; }
# qvxCom.dll registered with regsvr32 and driven from C++, VBScript and JScript against the
# native reference service (built by the native part of scripts/test.sh, else built there).
com_proof() { scripts/test-com-wine.sh build/windows; }
# qvxadm.exe against native plain and TLS services: the message of each failed connect or login.
qvxadm_proof() { scripts/test-qvxadm-wine.sh build/windows; }

# The Windows bundle (zip) unpacked into a fresh prefix of its own, registered with its script,
# one VBScript session, unregistered.
bundle_proof() { scripts/test-bundle.sh build/windows; }

cmake --preset windows >/dev/null
cmake --build --preset windows -j 2
log=build/windows/wine-stage.log
status=0
stage unit_tests --rerun-failed || status=1
stage com_proof || status=1
stage qvxadm_proof || status=1

stage bundle_proof || status=1
exit $status
