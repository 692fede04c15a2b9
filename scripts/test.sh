#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test inside a private D-Bus session
# with its own X server, keyring and sound server. Arguments are passed to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec dbus-run-session -- "$root/scripts/test-session.sh" "${QUATRIMA_BUILD_DIR:-$root/build}" "$@"
