#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need. Safe to run again.
#   scripts/deps.sh --run   only what building and running the programs needs (scripts/run.sh):
#                           the packages below without those the tests, benchmarks, fuzz
#                           targets and the Windows build alone use.
set -euo pipefail
mode=all
[ "${1:-}" = "--run" ] && mode=run

packages=(
  build-essential cmake pkg-config git python3 ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev time
  libssl-dev openssl libsqlite3-dev sqlite3 libexpat1-dev
  unixodbc unixodbc-dev libsqliteodbc
  clang-16 libclang-rt-16-dev
  libcpp-httplib-dev libsodium-dev libcli11-dev nlohmann-json3-dev
  slapd ldap-utils libldap-dev libsasl2-dev libsasl2-modules
  libnss-wrapper
)

# CPack's Debian generator reads the type of each packaged file with `file` (scripts/test-install.sh).
packages+=(file)

# Used only by the tests, benchmarks and fuzz targets (and this script's ODBC registration).
test_only=(
  git python3 ccache libgtest-dev libgmock-dev googletest libbenchmark-dev openssl sqlite3
  unixodbc libsqliteodbc clang-16 libclang-rt-16-dev file slapd ldap-utils libnss-wrapper time
)
if [ "$mode" = run ]; then
  kept=()
  for p in "${packages[@]}"; do
    [[ " ${test_only[*]} " == *" $p "* ]] || kept+=("$p")
  done
  packages=("${kept[@]}")
fi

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

[ "$mode" = run ] && exit 0

# The database tests reach SQLite through unixODBC's driver "SQLite3". Debian's libsqliteodbc
# registers it; register it here when a machine lacks the entry.
if ! odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  driver="$(dpkg -L libsqliteodbc | grep -m1 '/libsqlite3odbc\.so$')"
  printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=%s\nSetup=%s\n' "$driver" "$driver" \
    > /tmp/qvx-sqlite3-odbcinst.ini
  $sudo odbcinst -i -d -f /tmp/qvx-sqlite3-odbcinst.ini
  rm -f /tmp/qvx-sqlite3-odbcinst.ini
fi

# The Windows toolchain (mingw-w64, wine) and the cross-built libraries.
if [ -x "$(dirname "$0")/deps-windows.sh" ] && [ "${QVX_SKIP_WINDOWS:-0}" != 1 ]; then
  "$(dirname "$0")/deps-windows.sh"
fi
