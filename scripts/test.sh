#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test. This is the one command
# that CI runs. QVX_SKIP_WINDOWS=1 leaves out the Windows build; QVX_FUZZ_SECONDS sets how long
# each fuzz target runs (20 s).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)
status=0

echo "== native build and tests"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs" || status=1

echo "== install paths: cmake --install, a consumer project, the Debian packages and the service unit"
scripts/test-install.sh build/native || status=1

echo "== native build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" || status=1

echo "== threaded tests with ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" || status=1

fuzz_seconds=${QVX_FUZZ_SECONDS:-20}
echo "== fuzz targets with libFuzzer (clang), ${fuzz_seconds} s each"
cmake --preset fuzz -DQVX_FUZZ_SECONDS="$fuzz_seconds" >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs" || status=1

if [ -x scripts/test-windows.sh ] && [ "${QVX_SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== Windows build, tests under wine"
  scripts/test-windows.sh || status=1
fi

exit $status
