#!/usr/bin/env bash
# The Windows toolchain: mingw-w64 and wine from Debian, then the third-party libraries that
# Debian has no mingw build of, cross-built as static libraries into one prefix:
#   $QVX_WIN64_PREFIX (default ~/.cache/qvxcom/win64), shared by every checkout of this user.
# cmake/toolchain-mingw64.cmake finds them there. Safe to run again: finished steps leave a
# stamp file in the prefix and are skipped; a lock keeps concurrent runs apart.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  wine wine64 mingw-w64 g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev wine64-tools
  libgnutls30 dpkg-dev
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "deps-windows: installing ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${missing[@]}"
fi

prefix="${QVX_WIN64_PREFIX:-$HOME/.cache/qvxcom/win64}"
work="${prefix}-build"
mkdir -p "$prefix" "$work"
exec 9>"$prefix.lock"
flock 9

toolchain="$root/cmake/toolchain-mingw64.cmake"
jobs=2

# Expat from Debian's own source package (with its security patches), found through a private
# sources list built from the mirror this machine already uses; the system's apt configuration
# stays as it is.
build_expat() {
  local stamp="$prefix/.expat.stamp"
  [ -f "$stamp" ] && return 0
  echo "deps-windows: cross-building expat into $prefix"
  local apt="$work/apt"
  rm -rf "$apt" "$work/expat-src" "$work/expat-build"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$work/expat-src"
  # One deb-src line per suite of every stanza of the machine's own deb822 sources (the main
  # archive and its security updates), so the newest patched source is taken.
  awk -v keyring=/usr/share/keyrings/debian-archive-keyring.gpg '
    function flush() {
      if (uris != "" && suites != "") {
        n = split(uris, u, " "); m = split(suites, s, " ")
        for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
          printf "deb-src [signed-by=%s] %s %s main\n", keyring, u[i], s[j]
      }
      uris = ""; suites = ""
    }
    /^[[:space:]]*$/ { flush(); next }
    /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
    /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
    END { flush() }' /etc/apt/sources.list.d/debian.sources >"$apt/sources.list"
  [ -s "$apt/sources.list" ] || {
    echo "deps-windows: no mirror in /etc/apt/sources.list.d/debian.sources" >&2; return 1; }
  local suite
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o "APT::Sandbox::User=root" -q)
  apt-get "${opts[@]}" update
  if ! (cd "$work/expat-src" && apt-get "${opts[@]}" source expat); then
    # A mirror may list an update whose source it does not serve: take the release's own.
    echo "deps-windows: falling back to the source of the release itself"
    grep -E " ${suite} main\$" "$apt/sources.list" >"$apt/sources.release" || true
    [ -s "$apt/sources.release" ] || return 1
    mv "$apt/sources.release" "$apt/sources.list"
    rm -rf "$apt/lists" "$work/expat-src"
    mkdir -p "$apt/lists/partial" "$work/expat-src"
    apt-get "${opts[@]}" update
    (cd "$work/expat-src" && apt-get "${opts[@]}" source expat)
  fi
  local src
  src=$(find "$work/expat-src" -mindepth 1 -maxdepth 1 -type d -name 'expat-*' | head -n1)
  [ -n "$src" ] || { echo "deps-windows: expat source not unpacked" >&2; return 1; }
  # Debian's patch leaves XML_DTD as a plain #cmakedefine, which would define it empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat/expat_config.h.cmake"
  cmake -S "$src/expat" -B "$work/expat-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF >/dev/null
  cmake --build "$work/expat-build" -j "$jobs" >/dev/null
  cmake --install "$work/expat-build" >/dev/null
  touch "$stamp"
}

# GoogleTest and GoogleMock from the sources Debian installs in /usr/src/googletest.
build_gtest() {
  local stamp="$prefix/.googletest.stamp"
  [ -f "$stamp" ] && return 0
  echo "deps-windows: cross-building GoogleTest into $prefix"
  rm -rf "$work/googletest-build"
  cmake -S /usr/src/googletest -B "$work/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$work/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$work/googletest-build" >/dev/null
  touch "$stamp"
}

export QVX_WIN64_PREFIX="$prefix"
build_expat
build_gtest
