#!/usr/bin/env bash
# Proves the Windows bundle the way an administrator installs it, under wine:
#   - cpack makes one zip (qvxCom.dll, qvResDll.dll, qvxadm.exe, README.txt, register.cmd,
#     unregister.cmd in one folder), every program of it importing system DLLs only;
#   - unpacked into a fresh wine prefix, register.cmd registers the component;
#   - one VBScript session through the registered class against a native reference service
#     (qvxadmind), with the version resources of both DLLs, and qvxadm.exe against it;
#   - unregister.cmd removes the registration again.
#
#   scripts/test-bundle.sh [WINDOWS_BUILD_DIR]    (default build/windows)
#
# QVX_ADMIND_PATH names the service program (default build/native/bin/qvxadmind, built when
# missing). The wine prefix is build/wineprefix-bundle, made afresh on each run. Exits non-zero
# when any step or check fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
win="$(cd "${1:-$root/build/windows}" && pwd)"
admind="${QVX_ADMIND_PATH:-$root/build/native/bin/qvxadmind}"
version="$(sed -n 's/^project(qvxCom VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")"
name="qvxCom-$version-win64"

unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEPREFIX="$root/build/wineprefix-bundle"
# The server of an earlier run must be gone before its prefix is.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"

tmp="$(mktemp -d)"
service_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
check() {  # check NAME COMMAND...: runs the command, counts and names a failure
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
run() { "$root/scripts/wine-run.sh" "$@"; }
# A command of the bundle's folder through the command interpreter, its output kept in
# $tmp/cmd.log (wine's console output has CRLF line ends).
run_cmd() { run cmd /c "$1" >"$tmp/cmd.log" 2>&1; local s=$?; tr -d '\r' <"$tmp/cmd.log"; return $s; }

# 1. The zip.
cmake --build "$win" -j 2 --target qvxCom qvResDll qvxadm >/dev/null
cpack_zip() { cpack --config "$win/CPackConfig.cmake" -G ZIP -B "$tmp/package" >"$tmp/cpack.log" 2>&1 || { tail -n 30 "$tmp/cpack.log" >&2; return 1; }; }
check "cpack -G ZIP" cpack_zip
zip="$tmp/package/$name.zip"
contents() {
  local want got
  want="$(printf '%s\n' "$name/README.txt" "$name/qvResDll.dll" "$name/qvxCom.dll" "$name/qvxadm.exe" \
          "$name/register.cmd" "$name/unregister.cmd")"
  got="$(python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")"
  [ "$got" = "$want" ] || { echo "  the zip holds: $got" >&2; return 1; }
}
check "$name.zip holds the component, the message library, qvxadm.exe, README and two scripts" contents

# 2. A fresh prefix; the bundle unpacked where an administrator would put it.
run cmd /c exit 0 >/dev/null
install_dir="$WINEPREFIX/drive_c/Program Files/qvxCom"
mkdir -p "$install_dir"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$install_dir"
folder="$install_dir/$name"
win_folder="C:\\Program Files\\qvxCom\\$name"
system_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
imports_are_system() {
  local file dll ok=0
  for file in qvxCom.dll qvResDll.dll qvxadm.exe; do
    while read -r dll; do
      if [ ! -f "$system_dlls/${dll,,}" ]; then echo "  $file imports $dll, not a system DLL" >&2; ok=1; fi
    done < <(x86_64-w64-mingw32-objdump -p "$folder/$file" | sed -n 's/^\s*DLL Name: //p')
  done
  return $ok
}
check "the bundle's programs import system DLLs only" imports_are_system
tool_version() { [ "$(run "$folder/qvxadm.exe" --version | tr -d '\r')" = "qvxadm $version" ]; }
check "qvxadm.exe --version" tool_version

# 3. register.cmd.
clsid="$(sed -n 's/^#define QVX_CLSID_QVXKAVRO_TEXT "\(.*\)"$/\1/p' "$root/automation/qvxGuids.h")"
registered_path() {
  run reg query "HKCR\\CLSID\\{$clsid}\\InprocServer32" /ve 2>/dev/null | tr -d '\r' |
    sed -n 's/.*REG_SZ[[:space:]]*//p'
}
registers() { run_cmd "$win_folder\\register.cmd" | grep -q "^Registered " && [ "$(registered_path)" = "$win_folder\\qvxCom.dll" ]; }
check "register.cmd registers qvxCom.dll from the bundle's folder" registers

# 4. The reference service on a free loopback port, an administrator of this run.
if [ ! -x "$admind" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j 2 --target qvxadmind qvResDll >/dev/null
fi
password="pw-$RANDOM$RANDOM"
QVXADMIND_PASSWORD="$password" QVX_REGISTRY="$tmp/admind.registry" \
  "$admind" init --data "$tmp/admind.db" --admin admin >/dev/null
QVX_REGISTRY="$tmp/admind.registry" "$admind" serve --data "$tmp/admind.db" --listen 127.0.0.1:0 >"$tmp/serve.log" 2>&1 &
service_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$tmp/serve.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "qvxadmind did not start:" >&2; cat "$tmp/serve.log" >&2; exit 1; }

# 5. The session.
script="Z:${root//\//\\}\\packaging\\windows\\test\\BundleSession.vbs"
session() {
  local status=0
  run cscript //nologo "$script" 127.0.0.1 "$port" admin "$password" "$win_folder" "$version" \
    >"$tmp/session.log" 2>&1 || status=$?
  tr -d '\r' <"$tmp/session.log" | sed 's/^/  /'
  return $status
}
check "a VBScript session through the registered bundle" session
tool_session() {
  QVXADM_PASSWORD="$password" run "$folder/qvxadm.exe" --port "$port" --user admin server list |
    tr -d '\r' | grep -qx "Local Administration Server"
}
check "qvxadm.exe of the bundle against the service" tool_session

# 6. unregister.cmd.
unregisters() {
  run_cmd "$win_folder\\unregister.cmd" | grep -q "^Unregistered " &&
    ! run reg query 'HKCR\QvxCom.QVXKavro' >/dev/null 2>&1 &&
    ! run reg query "HKCR\\CLSID\\{$clsid}\\InprocServer32" >/dev/null 2>&1
}
check "unregister.cmd removes the registration" unregisters

echo "== Windows bundle under wine: $failures failed"
exit $((failures > 0))
