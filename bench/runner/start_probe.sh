#!/usr/bin/env bash
# Starts a program with a fresh home (its own config, data and state folders; the cache folder
# too when FRESH_CACHE=1, as on the very first start, when GStreamer scans its plugins), waits until
# its window titled QUATRIMA is visible, keeps it running $HOLD seconds more (default 3), then
# prints "<ms to the visible window> <resident KiB then>" and ends it. With SETTLED_WIDTH=N the
# hold starts only once the window is at least N pixels wide (the app's main window, after its
# splash), so the memory is that of the first screen, however slow the machine. With
# PREFERENCES_FROM=<file> the fresh home starts with that preferences file (a returning user's,
# made by bench_sign_in_home), and with SIGNED_IN=1 the hold starts only once the app's own log
# says the stored session was accepted. first_frame.sh runs it
# for the app and the bare window in turn; it can also be timed as a whole process, e.g.
#   HOLD=0 /usr/bin/time -v bench/runner/start_probe.sh build/bin/quatrima
# Needs an X server (run it inside scripts/test-session.sh).
set -euo pipefail
hold=${HOLD:-3}
home=$(mktemp -d /tmp/quatrima-start.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home"/{config,data,cache,state}
if [ -n "${PREFERENCES_FROM:-}" ]; then
  mkdir -p "$home/data/QUATRIMA"
  cp "$PREFERENCES_FROM" "$home/data/QUATRIMA/preferences.json"
fi
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state
if [ "${FRESH_CACHE:-0}" = 1 ] || [ -z "${XDG_CACHE_HOME:-}" ]; then export XDG_CACHE_HOME=$home/cache; fi
start=$(date +%s%N)
"$@" >"$home/output" 2>&1 &
pid=$!
# Polls quickly: `xdotool search --sync` sleeps half a second between looks.
shown=0
for _ in $(seq 1 4000); do
  # A program that ended (or never started) shows no window: stop looking at once.
  kill -0 "$pid" 2>/dev/null || break
  if xdotool search --all --onlyvisible --pid "$pid" --name '^QUATRIMA$' >/dev/null 2>&1; then
    shown=1
    break
  fi
  sleep 0.005
done
end=$(date +%s%N)
rss=0
if [ "$shown" = 1 ]; then
  if [ -n "${SETTLED_WIDTH:-}" ]; then
    for _ in $(seq 1 400); do
      # A look that finds no window (between the splash and the main window) looks again.
      window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^QUATRIMA$' 2>/dev/null | head -n 1 || true)
      width=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | awk -F= '/^WIDTH=/ { print $2 }' || true)
      [ "${width:-0}" -ge "$SETTLED_WIDTH" ] && break
      sleep 0.05
    done
  fi
  if [ "${SIGNED_IN:-0}" = 1 ]; then
    accepted=0
    for _ in $(seq 1 400); do
      if grep -qs 'Kullanıcı oturumu doğrulandı' "$home"/state/QUATRIMA/diagnostics/session-*.jsonl; then
        accepted=1
        break
      fi
      sleep 0.05
    done
    if [ "$accepted" != 1 ]; then
      kill "$pid" 2>/dev/null || true
      echo "the stored session was not accepted: $*" >&2
      exit 1
    fi
  fi
  sleep "$hold"
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
  if [ -n "${SMAPS_TO:-}" ]; then cat "/proc/$pid/smaps" >"$SMAPS_TO" 2>/dev/null || true; fi
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ "$shown" != 1 ]; then
  echo "no visible window from: $*; its last output:" >&2
  tail -n 20 "$home/output" >&2
  exit 1
fi
echo "$(( (end - start) / 1000000 )) $rss"
