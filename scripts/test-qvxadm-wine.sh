#!/usr/bin/env bash
# qvxadm.exe under wine against native reference services (qvxadmind, plain and TLS): each
# failed connect or login names its cause in one line and exits 3, and --ca / QVXADM_CA is
# refused in one line with exit 2 (the system's certificate store decides on Windows).
#
#   scripts/test-qvxadm-wine.sh [WINDOWS_BUILD_DIR]    (default build/windows)
#
# QVX_ADMIND_PATH names the service program (default build/native/bin/qvxadmind, built when
# missing); the TLS material is the transport tests' (WINDOWS_BUILD_DIR/transport/tls). WINEPREFIX
# is the caller's, else build/wineprefix of this checkout. Exits non-zero when a check fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
win="$(cd "${1:-$root/build/windows}" && pwd)"
tool="$win/bin/qvxadm.exe"
certs="$win/transport/tls"
admind="${QVX_ADMIND_PATH:-$root/build/native/bin/qvxadmind}"

if [ ! -x "$admind" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j 2 --target qvxadmind
fi
[ -f "$certs/ca.pem" ] || cmake --build "$win" --target transport_test_certificates >/dev/null

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

password="pw-$RANDOM$RANDOM"
export QVXADMIND_PASSWORD="$password" QVX_REGISTRY="$tmp/registry.db"
"$admind" init --data "$tmp/admind.db" --admin admin >/dev/null

# serve NAME ARGS...: a service on a free loopback port; its port in the variable NAME.
serve() {
  local name=$1 port=""
  shift
  "$admind" serve --data "$tmp/admind.db" --listen 127.0.0.1:0 "$@" >"$tmp/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$tmp/$name.log")"
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "qvxadmind did not start:" >&2
    cat "$tmp/$name.log" >&2
    exit 1
  fi
  printf -v "$name" '%s' "$port"
}
serve plain --idle-timeout 2
serve tls --tls-cert "$certs/dns.pem" --tls-key "$certs/dns-key.pem"
closed="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

failures=0
# expect NAME STATUS TEXT PASSWORD ARGS...: qvxadm.exe ARGS exits with STATUS and, unless that is
# 0, prints TEXT in exactly one line on standard error.
expect() {
  local name=$1 status=$2 text=$3 pw=$4 got=0
  shift 4
  QVXADM_PASSWORD="$pw" "$root/scripts/wine-run.sh" "$tool" "$@" >"$tmp/out" 2>"$tmp/err" || got=$?
  grep -v '^wine-run: ' "$tmp/err" | tr -d '\r' >"$tmp/lines" || true
  if [ "$got" = "$status" ] && { [ "$status" = 0 ] ||
    { [ "$(wc -l <"$tmp/lines")" = 1 ] && grep -qF -- "$text" "$tmp/lines"; }; }; then
    echo "ok: $name"
  else
    echo "FAILED: $name (exit $got, wanted $status with \"$text\"):" >&2
    cat "$tmp/lines" >&2
    failures=$((failures + 1))
  fi
}
line() { echo "Error: 1304, Connecting to the administration service failed. Sub-Error: $1"; }

expect "untrusted certificate" 3 "$(line "127, The server certificate is not trusted.")" "$password" \
  --host https://localhost --port "$tls" --user admin server list
expect "--ca refused" 2 "--ca is not available here" "$password" \
  --host https://localhost --port "$tls" --user admin --ca "Z:${certs//\//\\}\\ca.pem" server list
QVXADM_CA="Z:${certs//\//\\}\\ca.pem" expect "QVXADM_CA refused" 2 "--ca is not available here" "$password" \
  --host https://localhost --port "$tls" --user admin server list
expect "TLS to a plain port" 3 "$(line "142, Server does not support SSL. Connection failed.")" "$password" \
  --host https://127.0.0.1 --port "$plain" --user admin server list
expect "closed port" 3 "$(line "3, The connection was rejected.")" "$password" \
  --host 127.0.0.1 --port "$closed" --user admin server list
expect "unknown host" 3 "$(line "7, Name lookup failed.")" "$password" \
  --host no-such-host.invalid --port "$plain" --user admin server list
expect "wrong password" 3 "$(line "600, The service does not know this user name with this password.")" wrong \
  --host 127.0.0.1 --port "$plain" --user admin server list
expect "a plain login works" 0 "" "$password" --host 127.0.0.1 --port "$plain" --user admin server list

echo "== qvxadm under wine: $failures failed"
exit $((failures > 0))
