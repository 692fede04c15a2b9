#!/usr/bin/env bash
# Configures and builds everything into build/ (or $QUATRIMA_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUATRIMA_BUILD_DIR:-$root/build}
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S "$root" -B "$build" -G Ninja -DQUATRIMA_WERROR="$werror" >/dev/null
cmake --build "$build" "$@"
