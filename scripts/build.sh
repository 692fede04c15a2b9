#!/usr/bin/env bash
# Configures and builds everything into build/ (or $QUATRIMA_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUATRIMA_BUILD_DIR:-$root/build}
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
# -O1 with line tables only: about 40% less compile time than -O2 -g (CI has two cores), and
# crash reports still get function, file and line. Benchmarks want their own -O2 build.
cmake -S "$root" -B "$build" -G Ninja -DQUATRIMA_WERROR="$werror" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" "$@"
