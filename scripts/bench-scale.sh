#!/usr/bin/env bash
# The scale benchmark of qvxadm import and export against the reference administration service:
# qvxadm (as its own process) beside minimal raw clients making the same writes and reads, with
# qvxadm's time, peak memory and requests per user. Large runs take long (the service's cost per
# created user grows with the number of users it holds); CI runs it with a few users only.
#   scripts/bench-scale.sh [users [groups]]     (default 10000 users, 100 groups)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target qvxadm_import_bench >/dev/null
exec build/native/bin/qvxadm_import_bench "${1:-10000}" "${2:-100}"
