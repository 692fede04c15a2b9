#!/usr/bin/env bash
# Starts `quatrima` to its first visible window, alternating with a bare gtkmm window (the
# floor), $PAIRS pairs, each launch with a fresh home (start_probe.sh), and prints the time to
# the visible window and the resident memory $HOLD seconds later (default 3; for the app, $HOLD
# seconds after its splash turned into the main window with the sign-in screen) of each, and the
# medians of the pairwise ratios. The app connects to a development server started here, as
# `scripts/run.sh` does. Run it through the test session so it has an X server, keyring and
# sound server:
#   dbus-run-session -- scripts/test-session.sh build --run ../bench/runner/first_frame.sh
# With SIGNED_IN=1 the app starts as a returning user: bench_sign_in_home signs
# $SIGN_IN_USER (default the development server's "deniz") in once, and every launch finds the
# stored session and that user's preferences; the memory is then read at the home screen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${QUATRIMA_PROGRAM:-$PWD/bin/quatrima}
floor_program=${QUATRIMA_FLOOR_PROGRAM:-$PWD/bin/bench_bare_window}
pairs=${PAIRS:-7}
for needed in "$program" "$floor_program"; do
  [ -x "$needed" ] || { echo "not built: $needed" >&2; exit 1; }
done

server_pid=""
if [ -z "${QUATRIMA_SERVER_URL:-}" ]; then
  console=$(mktemp)
  "${QUATRIMA_DEVSERVER:-$PWD/bin/quatrima-devserver}" --port 0 >"$console" 2>&1 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true; rm -f "$console"' EXIT
  for _ in $(seq 1 100); do
    url=$(grep -o 'ws://127\.0\.0\.1:[0-9]*/ws' "$console" | head -n 1 || true)
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "the development server did not start" >&2; exit 1; }
  export QUATRIMA_SERVER_URL=$url
fi

if [ "${SIGNED_IN:-0}" = 1 ]; then
  helper=${QUATRIMA_SIGN_IN_HOME:-$PWD/bin/bench_sign_in_home}
  [ -x "$helper" ] || { echo "not built: $helper" >&2; exit 1; }
  returning=$(mktemp -d /tmp/quatrima-returning.XXXXXX)
  trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$returning"; rm -f "${console:-}"' EXIT
  "$helper" "$QUATRIMA_SERVER_URL" "${SIGN_IN_USER:-deniz}" "${SIGN_IN_PASSWORD:-deniz-gelistirme}" \
    "$returning/preferences.json" >&2
  export PREFERENCES_FROM=$returning/preferences.json
fi

# With QUATRIMA_BEFORE_PROGRAM=<an older quatrima> each pair also launches that one (after the
# app), for a before and after in the same minutes; its figures follow the app's.
before_program=${QUATRIMA_BEFORE_PROGRAM:-}
# Now and then a launch shows no window the probe finds, whichever the program (its output is
# printed then). Such a launch is made again, at most twice, each time saying so on stderr.
probe() {
  local attempt result
  for attempt in 1 2 3; do
    if result=$("$here/start_probe.sh" "$@"); then
      echo "$result"
      return 0
    fi
    [ "$attempt" = 3 ] && return 1
    echo "launched again: $*" >&2
  done
}
rows=()
for _ in $(seq 1 "$pairs"); do
  floor=$(SIGNED_IN=0 PREFERENCES_FROM= probe "$floor_program") || exit 1
  app=$(SETTLED_WIDTH=${SETTLED_WIDTH:-1000} probe "$program") || exit 1
  read -r floor_ms floor_kb <<<"$floor"
  read -r app_ms app_kb <<<"$app"
  line="bare window ${floor_ms} ms ${floor_kb} KiB, quatrima ${app_ms} ms ${app_kb} KiB"
  if [ -n "$before_program" ]; then
    before=$(SETTLED_WIDTH=${SETTLED_WIDTH:-1000} probe "$before_program") || exit 1
    read -r before_ms before_kb <<<"$before"
    line="$line, before ${before_ms} ms ${before_kb} KiB"
  else
    before_ms=$app_ms before_kb=$app_kb
  fi
  rows+=("$floor_ms $floor_kb $app_ms $app_kb $before_ms $before_kb")
  echo "$line"
done
printf '%s\n' "${rows[@]}" | awk -v before="$before_program" '
  function median(values, count,   i, j, t) {
    for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (values[j] < values[i]) { t = values[i]; values[i] = values[j]; values[j] = t }
    return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
  }
  { n++; fm[n] = $1; fk[n] = $2; am[n] = $3; ak[n] = $4; rm[n] = $3 / $1; rk[n] = $4 / $2
    bm[n] = $5; bk[n] = $6; qm[n] = $5 / $1; qk[n] = $6 / $2 }
  END {
    printf "median over %d pairs: visible window %.0f ms (bare %.0f ms), ratio %.2f; resident %.1f MB (bare %.1f MB), ratio %.2f\n",
      n, median(am, n), median(fm, n), median(rm, n), median(ak, n) / 1024, median(fk, n) / 1024, median(rk, n)
    if (before != "")
      printf "before: visible window %.0f ms, ratio %.2f; resident %.1f MB, ratio %.2f\n",
        median(bm, n), median(qm, n), median(bk, n) / 1024, median(qk, n)
  }'
