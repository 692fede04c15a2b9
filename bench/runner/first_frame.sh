#!/usr/bin/env bash
# Starts `quatrima` to its first visible frame several times and prints the median time, beside
# the same figure for a bare gtkmm window (the floor) measured in the same run, and their ratio.
# Run it through the test session so it has an X server:
#   dbus-run-session -- scripts/test-session.sh build --run ../bench/runner/first_frame.sh
set -euo pipefail
program=${QUATRIMA_PROGRAM:-$PWD/bin/quatrima}
floor_program=${QUATRIMA_FLOOR_PROGRAM:-$PWD/bin/bench_bare_window}
runs=${RUNS:-7}

# Median milliseconds from start to a visible window titled QUATRIMA.
measure() {
  local times=()
  for _ in $(seq 1 "$runs"); do
    local start end pid
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    # Poll quickly: `xdotool search --sync` sleeps half a second between looks.
    for _ in $(seq 1 2000); do
      xdotool search --all --onlyvisible --pid "$pid" --name '^QUATRIMA$' >/dev/null 2>&1 && break
      sleep 0.005
    done
    end=$(date +%s%N)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    times+=($(( (end - start) / 1000000 )))
  done
  local sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "${sorted[$((runs / 2))]} ${sorted[*]}" 
}

# The app may not reach a server in a benchmark; it must not matter for its first frame.
export QUATRIMA_SERVER_URL=${QUATRIMA_SERVER_URL:-ws://127.0.0.1:9/ws}
read -r floor floor_all <<<"$(measure "$floor_program")"
read -r app app_all <<<"$(measure "$program")"
echo "bare gtkmm window (ms) over $runs runs: $floor_all"
echo "quatrima first frame (ms) over $runs runs: $app_all"
echo "median: floor $floor ms, quatrima $app ms, ratio $(awk "BEGIN { printf \"%.2f\", $app / $floor }")"
