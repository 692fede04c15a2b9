#!/usr/bin/env bash
# Starts `quatrima` to its first visible frame several times and prints the median time.
# Run it through the test session so it has an X server:
#   dbus-run-session -- scripts/test-session.sh build --run ../bench/runner/first_frame.sh
set -euo pipefail
program=${QUATRIMA_PROGRAM:-$PWD/bin/quatrima}
runs=${RUNS:-7}
times=()
for _ in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  "$program" >/dev/null 2>&1 &
  pid=$!
  # Poll quickly: `xdotool search --sync` sleeps half a second between looks.
  for _ in $(seq 1 2000); do
    xdotool search --onlyvisible --name '^QUATRIMA$' >/dev/null 2>&1 && break
    sleep 0.005
  done
  end=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  times+=($(( (end - start) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "first frame (ms) over $runs runs: ${sorted[*]}"
echo "median: ${sorted[$((runs / 2))]} ms"
