#!/usr/bin/env bash
# Lists every object of a build that was compiled with the pure-logic precompiled header but
# includes a GTK or GStreamer header, from ninja's record of each object's headers; prints
# nothing and ends with status 0 when there is none. Such an object belongs to a target that
# should link its toolkit itself (quatrima_target_setup then gives it the drawing or the media
# header), or its file includes a header it should not.
#   scripts/check-header-kinds.sh [build folder]
set -euo pipefail
build=${1:-build}
logic=$(mktemp)
trap 'rm -f "$logic"' EXIT
ninja -C "$build" -t commands | grep -- 'quatrima_pch_logic.dir/cmake_pch.hxx ' |
  grep -o -- ' -o [^ ]*\.o' | sed 's/^ -o //' | sort -u >"$logic"
ninja -C "$build" -t deps | awk -v list="$logic" '
  BEGIN { while ((getline line < list) > 0) logic[line] = 1 }
  /^[^ ].*: #deps/ { object = $1; sub(":$", "", object); inLogic = object in logic; next }
  inLogic && /^    / && $1 ~ /\/(gtk-3.0|gtkmm-3.0|gdkmm-3.0|gstreamer-1.0)\// { found[object] = $1 }
  END { for (object in found) { print object ": " found[object]; bad = 1 } exit bad }'
