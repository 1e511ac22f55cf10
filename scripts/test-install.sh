#!/usr/bin/env bash
# Proves the Linux install paths from a built native tree, the way users take them:
#   1. `cmake --install` into a temporary prefix: the layout, one version everywhere (SONAME,
#      CMake package, pkg-config file, both programs' --version), and a project outside the tree
#      (packaging/consumer) built against it with find_package in C and C++ and with pkg-config
#      in C, each driving a session against the installed qvxadmind;
#   2. the Debian packages (cpack): installed with dpkg -i, qvxadm --version and --help, the
#      manual pages, the service through its unit (systemctl where systemd runs, else the unit's
#      ExecStart run by hand as its User): it refuses to start before `qvxadmind init`, starts
#      after it, answers qvxadm and stops on SIGTERM; dpkg --purge then leaves nothing behind.
#
#   scripts/test-install.sh [NATIVE_BUILD_DIR]     (default build/native, built when missing)
#
# Part 2 installs packages on this machine: it runs as root or through sudo, and a qvxadmind,
# qvxadm or libqvxcom package installed before is purged first. Exits non-zero when a check fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/native}"
cd "$root"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset native >/dev/null
  build="$root/build/native"
fi
build="$(cd "$build" && pwd)"
cmake --build "$build" -j "$(nproc)" --target qvxadm qvxadmind qvxcom_shared qvResDll manpages >/dev/null

version="$(sed -n 's/^project(qvxCom VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
major="${version%%.*}"
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
if [ -z "$version" ] || [ -z "$libdir" ]; then
  echo "test-install: no version or library folder" >&2
  exit 1
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

work="$(mktemp -d "${TMPDIR:-/tmp}/qvxcom-install.XXXXXX")"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    $sudo kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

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
# Runs a command with its output kept in a log; on failure shows the log's tail.
quietly() {
  local log="$work/step.log"
  if "$@" >"$log" 2>&1; then return 0; fi
  tail -n 40 "$log" >&2
  return 1
}
same() { [ "$1" = "$2" ] || { echo "  got [$1], expected [$2]" >&2; return 1; }; }
contains() { grep -q -- "$2" <<<"$1" || { echo "  [$1] lacks [$2]" >&2; return 1; }; }

# Starts `qvxadmind serve` (the command given) with its output in $work/serve.log and waits for
# its port in $port.
port=""
start_service() {
  : >"$work/serve.log"
  "$@" >"$work/serve.log" 2>&1 &
  service_pid=$!
  port=""
  for _ in $(seq 1 100); do
    port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/serve.log")"
    [ -n "$port" ] && return 0
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/serve.log" >&2
  return 1
}
stop_service() {  # SIGTERM, as systemd stops a unit; the service ends cleanly
  local status=0
  $sudo kill -TERM "$service_pid"
  wait "$service_pid" || status=$?
  service_pid=""
  [ "$status" -eq 0 ] && grep -q '^stopped$' "$work/serve.log"
}

password="pw-$RANDOM$RANDOM$RANDOM"

echo "== cmake --install into a temporary prefix"
prefix="$work/prefix"
quietly cmake --install "$build" --prefix "$prefix"
lib="$prefix/$libdir"
layout() {
  local path ok=0
  for path in "$lib/libqvxCom.so.$version" "$lib/libqvxCom.so.$major" "$lib/libqvxCom.so" \
      "$lib/qvxcom/qvResDll.so" "$prefix/include/qvxcom/qvxAdminApi.h" \
      "$lib/cmake/qvxcom/qvxcomConfig.cmake" "$lib/cmake/qvxcom/qvxcomConfigVersion.cmake" \
      "$lib/pkgconfig/qvxcom.pc" "$prefix/bin/qvxadm" "$prefix/sbin/qvxadmind" \
      "$prefix/share/man/man1/qvxadm.1.gz" "$prefix/share/man/man8/qvxadmind.8.gz"; do
    [ -e "$path" ] || { echo "  missing: ${path#"$prefix"/}" >&2; ok=1; }
  done
  # The service's system files belong to the Debian package only.
  if [ -e "$prefix/etc" ] || [ -e "$prefix/lib/systemd" ] || [ -e "$prefix/libexec" ]; then
    echo "  system files in the prefix" >&2
    ok=1
  fi
  return $ok
}
check "the installed layout" layout
soname() { readelf -d "$lib/libqvxCom.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p'; }
check "SONAME libqvxCom.so.$major" same "$(soname)" "libqvxCom.so.$major"
check "qvxadm --version" same "$("$prefix/bin/qvxadm" --version)" "qvxadm $version"
check "qvxadmind --version" same "$("$prefix/sbin/qvxadmind" --version)" "qvxadmind $version"
pc_version() { PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --modversion qvxcom; }
check "pkg-config version" same "$(pc_version)" "$version"

echo "== a consumer project against the installed package"
consumer="$work/consumer"
check "find_package(qvxcom $version CONFIG): configure and build (C, C++)" quietly \
  bash -c "cmake -S packaging/consumer -B '$consumer' -DCMAKE_PREFIX_PATH='$prefix' \
           -DQVXCOM_EXPECT_VERSION=$version && cmake --build '$consumer'"
pc_build() {
  local flags
  flags="$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --define-variable=prefix="$prefix" --cflags --libs qvxcom)"
  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Wextra -Werror -o "$consumer/session_pkgconfig" packaging/consumer/session.c \
    $flags -Wl,-rpath,"$lib"
}
check "pkg-config: build (C)" pc_build

export QVX_REGISTRY="$work/registry.db"
QVXADMIND_PASSWORD="$password" "$prefix/sbin/qvxadmind" init --data "$work/admind.db" --admin admin >/dev/null
check "the installed qvxadmind starts" start_service "$prefix/sbin/qvxadmind" serve --data "$work/admind.db"
session() {  # session PROGRAM SERVER: the program's session, which must read the installed message library
  local out
  out="$(QVXCOM_PASSWORD="$password" LD_DEBUG=files "$consumer/$1" "127.0.0.1:$port" admin "$2" 2>"$work/ld.log")" ||
    { echo "$out" >&2; return 1; }
  grep -q "file=$lib/qvxcom/qvResDll.so .*dynamically loaded by $lib/libqvxCom.so.$major" "$work/ld.log" ||
    { echo "  the library did not load $lib/qvxcom/qvResDll.so" >&2; return 1; }
}
check "C session through find_package" session session_c "Consumer C"
check "C++ session through find_package" session session_cpp "Consumer C++"
check "C session through pkg-config" session session_pkgconfig "Consumer pkg-config"
# The installed tool reads its texts from the installed message library.
tool_message() {
  local out status=0
  out="$(QVXADM_PASSWORD="$password" "$prefix/bin/qvxadm" --port "$port" --user admin \
         server get "No Such Server" ServerDesc 2>&1)" || status=$?
  same "$status" 4 && contains "$out" "Error: 5001, The server does not exist"
}
check "the installed qvxadm with its message texts" tool_message
check "the installed qvxadmind stops on SIGTERM" stop_service
unset QVX_REGISTRY

echo "== Debian packages"
packages="$work/packages"
check "cpack -G DEB" quietly cpack --config "$build/CPackConfig.cmake" -G DEB -B "$packages"
deb() { echo "$packages/${1}_${version}_$(dpkg --print-architecture).deb"; }
names=("libqvxcom$major" qvxadm qvxadmind)
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
versions() {
  local name
  for name in "${names[@]}"; do same "$(field "$name" Version)" "$version" || return 1; done
}
check "three packages of version $version" versions
depends() {
  contains "$(field qvxadm Depends)" "libqvxcom$major (= $version)" &&
    contains "$(field qvxadm Depends)" "libc6" &&
    contains "$(field qvxadmind Depends)" "libsqlite3" &&
    contains "$(dpkg-deb --ctrl-tarfile "$(deb "libqvxcom$major")" | tar -xO ./shlibs)" \
      "libqvxCom $major libqvxcom$major"
}
check "dependencies from dpkg-shlibdeps and the library's shlibs" depends

for name in qvxadmind qvxadm "libqvxcom$major"; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "installed\|config-files"; then
    echo "test-install: $name was installed before; purging it first"
    $sudo dpkg --purge "$name" >/dev/null
  fi
done
check "dpkg -i" quietly $sudo dpkg -i "$(deb "libqvxcom$major")" "$(deb qvxadm)" "$(deb qvxadmind)"

check "qvxadm --version (installed)" same "$(qvxadm --version)" "qvxadm $version"
check "qvxadmind --version (installed)" same "$(/usr/sbin/qvxadmind --version)" "qvxadmind $version"
check "qvxadm --help" contains "$(qvxadm --help)" "server"
manual() {
  if command -v man >/dev/null; then
    man -w qvxadm >/dev/null && man -w 8 qvxadmind >/dev/null
  else
    [ -f /usr/share/man/man1/qvxadm.1.gz ] && [ -f /usr/share/man/man8/qvxadmind.8.gz ]
  fi
}
check "manual pages" manual
account() {
  local uid state
  uid="$(id -u qvxadmind)" && [ "$uid" -lt 1000 ] &&
    state="$(stat -c '%U:%G %a' /var/lib/qvxadmind)" && same "$state" "qvxadmind:qvxadmind 750"
}
check "the system user and the state folder" account

unit=/usr/lib/systemd/system/qvxadmind.service
conf=/etc/qvxadmind/qvxadmind.conf
hardened() {
  local line ok=0
  for line in "User=qvxadmind" "NoNewPrivileges=yes" "ProtectSystem=strict" "ProtectHome=yes" \
      "PrivateTmp=yes" "ReadWritePaths=/var/lib/qvxadmind"; do
    grep -qx "$line" "$unit" || { echo "  $unit lacks $line" >&2; ok=1; }
  done
  return $ok
}
check "the unit's user and hardening" hardened
if command -v systemd-analyze >/dev/null; then
  check "systemd-analyze verify" quietly systemd-analyze verify "$unit"
fi

# A free port for this run; the configuration file (a conffile) is edited as an administrator would.
$sudo sed -i 's/^QVXADMIND_LISTEN=.*/QVXADMIND_LISTEN=127.0.0.1:0/' "$conf"
data="$(sed -n 's/^QVXADMIND_DATA=//p' "$conf")"
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
user="$(sed -n 's/^User=//p' "$unit")"
if [ -d /run/systemd/system ]; then
  echo "== the service through systemd"
  refuses() {
    ! $sudo systemctl start qvxadmind.service 2>/dev/null &&
      contains "$($sudo journalctl -u qvxadmind.service --no-pager -n 20)" "qvxadmind init"
  }
  starts() {
    $sudo systemctl start qvxadmind.service && sleep 1 && systemctl is-active --quiet qvxadmind.service &&
      port="$($sudo journalctl -u qvxadmind.service --no-pager -n 20 |
              sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' | tail -n 1)" && [ -n "$port" ]
  }
  stops() { $sudo systemctl stop qvxadmind.service && ! systemctl is-active --quiet qvxadmind.service; }
else
  echo "== the service by its unit's command line (no systemd here): $exec_start, as $user"
  # ExecStart holds plain words (no quoting, no variables). setpriv runs it as the unit's User
  # and Group in place (as systemd does), so the signal that stops it reaches the service itself.
  read -r -a command <<<"$exec_start"
  as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --)
  refuses() {
    local out status=0
    out="$($sudo "${as_user[@]}" "${command[@]}" 2>&1)" || status=$?
    [ "$status" -ne 0 ] && contains "$out" "qvxadmind init --data $data"
  }
  starts() { start_service $sudo "${as_user[@]}" "${command[@]}"; }
  stops() { stop_service; }
fi
check "the service refuses to start before init, naming the command" refuses
check "qvxadmind init as the service's user" quietly \
  $sudo env QVXADMIND_PASSWORD="$password" runuser -u "$user" -- /usr/sbin/qvxadmind init --data "$data" --admin admin
check "the service starts" starts
packaged_session() {
  local out
  export QVXADM_PORT="$port" QVXADM_USER=admin QVXADM_PASSWORD="$password" QVX_REGISTRY="$work/tool-registry.db"
  qvxadm server create Packaged >/dev/null && out="$(qvxadm server list)" &&
    contains "$out" "Local Administration Server" && contains "$out" "Packaged"
}
check "qvxadm against the packaged service" packaged_session
check "the service stops" stops

echo "== dpkg --purge"
contents=()
for name in "${names[@]}"; do
  while read -r path; do contents+=("/${path#./}"); done < <(dpkg-deb -c "$(deb "$name")" | awk '$1 !~ /^d/ {print $6}')
done
check "dpkg --purge" quietly $sudo dpkg --purge qvxadmind qvxadm "libqvxcom$major"
nothing_left() {
  local path ok=0
  for path in "${contents[@]}" /etc/qvxadmind /var/lib/qvxadmind /usr/libexec/qvxadmind \
      "/usr/$libdir/qvxcom" "/usr/$libdir/cmake/qvxcom" /usr/include/qvxcom; do
    [ ! -e "$path" ] && [ ! -L "$path" ] || { echo "  left behind: $path" >&2; ok=1; }
  done
  if getent passwd qvxadmind >/dev/null || getent group qvxadmind >/dev/null; then
    echo "  the user or group qvxadmind is left behind" >&2
    ok=1
  fi
  local name
  for name in "${names[@]}"; do
    if dpkg-query -W "$name" >/dev/null 2>&1; then echo "  dpkg still knows $name" >&2; ok=1; fi
  done
  return $ok
}
check "nothing is left behind" nothing_left

echo "== install paths: $failures failed"
exit $((failures > 0))
