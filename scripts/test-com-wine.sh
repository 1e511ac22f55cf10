#!/usr/bin/env bash
# Proves qvxCom.dll the way a Windows administrator uses it, under wine:
#   - the DLL imports system DLLs only;
#   - `regsvr32 /s` registers it (class, ProgIDs, type library) and creates the installation's
#     secret key in the fresh prefix (nobody sets one by hand; registering again keeps it);
#   - the C++ tests of the registered class, then the VBScript and JScript suites through
#     `cscript //nologo`, against a native reference service (qvxadmind) on 127.0.0.1;
#   - `regsvr32 /u /s` removes the class and ProgID keys again (CLSID itself stays; so does the
#     secret key).
#
#   scripts/test-com-wine.sh [WINDOWS_BUILD_DIR]    (default build/windows)
#
# QVX_ADMIND_PATH names the service program (default build/native/bin/qvxadmind, built when
# missing). WINEPREFIX is the caller's (scripts/test-windows.sh gives a fresh one per run), else a
# fresh build/wineprefix-com. Exits non-zero when any step or check fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
win="$(cd "${1:-$root/build/windows}" && pwd)"
bin="$win/bin"
dll="$bin/qvxCom.dll"
suites="$root/automation/dll/scripts"
admind="${QVX_ADMIND_PATH:-$root/build/native/bin/qvxadmind}"

unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$root/build/wineprefix-com"
  # The server of an earlier run must be gone before its prefix is: wait for it to end.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
  own_prefix=1
fi
run() { "$root/scripts/wine-run.sh" "$@"; }
# The prefix made and its programs started before the first check.
run cmd /c exit 0 >/dev/null
winpath() { echo "Z:${1//\//\\}"; }

failures=0
check() {  # check NAME COMMAND...: runs the command, counts and names a failure
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
  else
    echo "FAILED: $name" >&2
    failures=$((failures + 1))
  fi
}

tmp="$(mktemp -d)"
service_pid=""
own_prefix=${own_prefix:-0}
cleanup() {
  if [ "$own_prefix" = 1 ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# 1. Imports: every DLL the component names is one the system has (wine's own DLL folder holds
# the system's DLLs); no runtime of the compiler is needed beside it.
system_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
imports_are_system() {
  local name ok=0
  while read -r name; do
    if [ ! -f "$system_dlls/${name,,}" ]; then
      echo "qvxCom.dll imports $name, not a system DLL" >&2
      ok=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p')
  return $ok
}
check "qvxCom.dll imports system DLLs only" imports_are_system

# 2. The reference service, on a free loopback port, with an administrator of this run.
if [ ! -x "$admind" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j 2 --target qvxadmind
fi
password="pw-$RANDOM$RANDOM"
export QVXADMIND_PASSWORD="$password"
"$admind" init --data "$tmp/admind.db" --admin admin >/dev/null
"$admind" serve --data "$tmp/admind.db" --listen 127.0.0.1:0 >"$tmp/serve.log" 2>&1 &
service_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$tmp/serve.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "qvxadmind did not start:" >&2
  cat "$tmp/serve.log" >&2
  exit 1
fi
# A port on which nothing listens: bound for a moment, then given back.
closed_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

# 3. Registration, checked against the identifiers of automation/qvxGuids.h.
guid() { sed -n "s/^#define $1 \"\(.*\)\"$/\1/p" "$root/automation/qvxGuids.h"; }
clsid="$(guid QVX_CLSID_QVXKAVRO_TEXT)"
libid="$(guid QVX_LIBID_QVXCOMLIB_TEXT)"
keys=('HKCR\QvxCom.QVXKavro' 'HKCR\QvxCom.QVXKavro.1' "HKCR\\CLSID\\{$clsid}")
key_state() {  # key_state present|absent: every key of the class is in that state
  local key found
  for key in "${keys[@]}"; do
    found=absent
    run reg query "$key" >/dev/null 2>&1 && found=present
    if [ "$found" != "$1" ]; then echo "$key is $found" >&2; return 1; fi
  done
}
check "regsvr32 /s registers" run regsvr32 /s "$(winpath "$dll")"
check "the class and ProgID keys are there" key_state present
# Registering again rewrites the class key: what an older registration left below it goes.
class_subkeys() {
  run reg query "HKCR\\CLSID\\{$clsid}" | tr -d '\r' | sed -n 's/^HKEY_CLASSES_ROOT\\CLSID\\{[^}]*}\\//p' | sort | tr '\n' ' '
}
reregisters_cleanly() {
  run reg add "HKCR\\CLSID\\{$clsid}\\LocalServer32" /ve /d stale /f >/dev/null 2>&1 &&
    run regsvr32 /s "$(winpath "$dll")" &&
    [ "$(class_subkeys)" = "InprocServer32 ProgID VersionIndependentProgID " ]
}
check "registering again rewrites the class key" reregisters_cleanly
check "the type library is registered" \
  run reg query "HKCR\\TypeLib\\{$libid}\\1.0\\0\\win64"

# The installation's key of the sealed settings (user passwords): registration created it in this
# fresh prefix (nobody set one by hand), registering again keeps it, and the suites below create
# users with it.
product_key='HKLM\SoftWare\Quorvane\Kavro FTP Server'
secret_key() { run reg query "$product_key" /v SecretKey 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *\([0-9a-fA-F]*\)$/\1/p'; }
created_key="$(secret_key || true)"
key_created() { [ "${#created_key}" = 64 ]; }
check "registration created the installation's secret key" key_created
key_kept() { run regsvr32 /s "$(winpath "$dll")" && [ "$(secret_key)" = "$created_key" ]; }
check "registering again keeps the secret key" key_kept

# 4. The registered class from C++, VBScript and JScript.
check "C++ tests of the registered class" \
  env QVX_COM_REGISTERED=1 QVX_COM_SERVICE="127.0.0.1:$port" QVX_COM_ADMIN_PASSWORD="$password" \
  "$root/scripts/wine-run.sh" "$bin/qvxCom_dll_tests.exe" --gtest_brief=1
for suite in qvxCom_test.vbs qvxCom_test.js; do
  check "cscript $suite" run cscript //nologo "$(winpath "$suites/$suite")" 127.0.0.1 "$port" admin \
    "$password" "$closed_port"
done

# 5. Unregistration: the class and its ProgIDs go, CLSID stays.
check "regsvr32 /u /s unregisters" run regsvr32 /u /s "$(winpath "$dll")"
check "the class and ProgID keys are gone" key_state absent
check "CLSID itself stays" run reg query 'HKCR\CLSID' /ve
typelib_gone() { ! run reg query "HKCR\\TypeLib\\{$libid}\\1.0" >/dev/null 2>&1; }
check "the type library's registration is gone" typelib_gone
key_left() { [ "$(secret_key)" = "$created_key" ]; }
check "the secret key stays (stored passwords depend on it)" key_left

echo "== COM under wine: $failures failed"
exit $((failures > 0))
