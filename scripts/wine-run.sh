#!/usr/bin/env bash
# Runs one Windows program under wine, headless: `scripts/wine-run.sh prog.exe args...`.
# CMake uses it as the cross build's emulator, so ctest runs every test executable through it.
# WINEPREFIX defaults to build/wineprefix of this checkout; the first call creates the prefix
# (about 10 s, once, under a lock so parallel tests wait for it) with crash dialogs switched off.
# The program's exit code is passed on (and named on stderr when it is not 0).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEARCH=win64
# Wine takes the Windows language and ANSI code page from the Unix locale: tests see a US English
# system (code page 1252) unless QVX_WINE_LOCALE names another.
export LC_ALL="${QVX_WINE_LOCALE:-C.UTF-8}"

if [ ! -f "$WINEPREFIX/.qvx-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.qvx-ready" ]; then
    # No Mono or Gecko install prompts while the prefix is created.
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /t REG_SZ /d "" /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
    touch "$WINEPREFIX/.qvx-ready"
  fi
  exec 9>&-
fi

# Test data folders are named by Unix path; wine's drive Z: is the Unix root.
if [[ "${QVX_TEST_DATA:-}" == /* ]]; then
  QVX_TEST_DATA="Z:${QVX_TEST_DATA//\//\\}"
  export QVX_TEST_DATA
fi

# A failing run names its exit status: a program that wine could not even start leaves no other
# trace in the test log.
# A program still running after QVX_WINE_TIMEOUT seconds (300) is stopped: a wine server that
# stopped under it would otherwise leave it waiting for ever.
status=0
timeout --kill-after=10 "${QVX_WINE_TIMEOUT:-300}" wine "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "wine-run: $(basename "$1") exited with status $status" >&2
fi
exit "$status"
