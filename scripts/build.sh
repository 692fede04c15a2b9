#!/usr/bin/env bash
# Configures and builds everything into build/ (or $QUATRIMA_BUILD_DIR).
# `--release` as the first argument builds an -O2 Release tree into build-release/ (or
# $QUATRIMA_BUILD_DIR) for benchmark figures; the day-to-day tree stays at -O1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
release=false
if [ "${1:-}" = "--release" ]; then release=true; shift; fi
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
if $release; then
  build=${QUATRIMA_BUILD_DIR:-$root/build-release}
  cmake -S "$root" -B "$build" -G Ninja -DQUATRIMA_WERROR="$werror" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
else
  build=${QUATRIMA_BUILD_DIR:-$root/build}
  # -O1 with line tables only: about 40% less compile time than -O2 -g (CI has two cores), and
  # crash reports still get function, file and line.
  cmake -S "$root" -B "$build" -G Ninja -DQUATRIMA_WERROR="$werror" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
fi
cmake --build "$build" "$@"
