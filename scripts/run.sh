#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quatrima. Arguments are passed to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target quatrima
exec "${QUATRIMA_BUILD_DIR:-$root/build}/bin/quatrima" "$@"
