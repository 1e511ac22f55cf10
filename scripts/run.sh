#!/usr/bin/env bash
# Shows qvxCom at work on this machine: installs what is missing of what building and running the
# programs needs (`scripts/deps.sh --run`: no test tools, no Windows toolchain), builds qvxadm and
# qvxadmind when needed (in build/native when that tree exists, else in build/run), starts a reference
# administration service (qvxadmind) with a fresh store and a generated administrator password in
# a temporary folder on a free loopback port, runs a short administration session with qvxadm,
# prints every command and its output, and stops the service. Leaves nothing behind.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# A step's output goes to its log; when the step fails, the log's tail is shown.
mkdir -p build
quietly() {
  local log=$1
  shift
  if "$@" >"$log" 2>&1; then return 0; fi
  echo "failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  return 1
}

echo "== Packages: only what building and running qvxadm and qvxadmind needs (log: build/run-packages.log)"
quietly build/run-packages.log scripts/deps.sh --run

preset=run
[ -f build/native/CMakeCache.txt ] && preset=native
echo "== Build: qvxadm, qvxadmind in build/$preset (log: build/run-build.log)"
quietly build/run-build.log bash -c "{ [ -f build/$preset/CMakeCache.txt ] || cmake --preset $preset; } &&
  cmake --build --preset $preset -j$(nproc) --target qvxadm qvxadmind"
bin="$root/build/$preset/bin"

work="$(mktemp -d "${TMPDIR:-/tmp}/qvxcom-run.XXXXXX")"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Both programs keep their settings store in the temporary folder, not in the user's profile.
export QVX_REGISTRY="$work/registry.db"
# The key that seals the user passwords the automation object sends (see docs/decisions.md).
export QVX_SECRET_KEY="$(od -An -tx1 -N32 /dev/urandom | tr -d " \n")"
password="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)"

echo "== Reference administration service"
QVXADMIND_PASSWORD="$password" "$bin/qvxadmind" init --data "$work/admind.db" --admin admin
# Every qvxadm run logs in anew and the object sends no logout, so the service keeps more
# sessions per administrator than its default.
"$bin/qvxadmind" serve --data "$work/admind.db" --listen 127.0.0.1:0 --max-sessions 200 >"$work/serve.out" 2>"$work/serve.err" &
service_pid=$!
port=""
for _ in $(seq 1 300); do
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/serve.out")"
  [ -n "$port" ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/serve.err" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "qvxadmind did not start" >&2; exit 1; }
echo "qvxadmind (pid $service_pid) listens on 127.0.0.1:$port; administrator admin, generated password"

# qvxadm takes the connection from the environment; the password never appears on a command line.
export QVXADM_HOST=127.0.0.1 QVXADM_PORT="$port" QVXADM_USER=admin QVXADM_PASSWORD="$password"
run() {
  echo
  echo "\$ qvxadm $*"
  "$bin/qvxadm" "$@"
}

echo
echo "== Administration session"
run server create Demo --server-port 2121
run server list
run server set Demo ServerDesc "Demo server of scripts/run.sh"
run server get Demo ServerDesc
run group create Demo Staff
run group create Demo Admins
QVXADM_NEW_PASSWORD="$(head -c 18 /dev/urandom | base64)" run user create Demo alice
QVXADM_NEW_PASSWORD="$(head -c 18 /dev/urandom | base64)" run user create Demo bob
run user set Demo alice FullName "Alice Example"
run user set Demo alice EmailAddress alice@example.org
run group set Demo Staff HomeDir /srv/ftp/staff
run group set-members Demo Staff alice bob
run user join Demo alice Admins
run user list Demo
run group list Demo --json
run group members Demo Staff
run user groups Demo alice --json
run user get Demo alice FullName
run group get Demo Staff HomeDir
"$bin/qvxadmind" sessions add --data "$work/admind.db" --server Demo --user alice --ip 192.0.2.10 >/dev/null
run server sessions Demo
run server sessions Demo --json
run export Demo

echo
echo "== Done: the service is stopped and its temporary folder removed."
