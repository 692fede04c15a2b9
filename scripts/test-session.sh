#!/usr/bin/env bash
# Runs inside `dbus-run-session`: starts the desktop services the tests talk to, runs ctest (or,
# after `--run`, the given command, e.g. a benchmark), and stops the services whatever the outcome.
set -uo pipefail
build=$1
shift

session=$(mktemp -d /tmp/quatrima-test.XXXXXX)
chmod 700 "$session"
mkdir -p "$session"/{runtime,data,config,cache,state,pulse}
chmod 700 "$session/runtime"
export XDG_RUNTIME_DIR=$session/runtime XDG_DATA_HOME=$session/data XDG_CONFIG_HOME=$session/config
export XDG_CACHE_HOME=$session/cache XDG_STATE_HOME=$session/state
export NO_AT_BRIDGE=1 GTK_A11Y=none BROWSER=true LANG=C.UTF-8
export QUATRIMA_TEST_SESSION=1
unset WAYLAND_DISPLAY

pids=()
sway_dir=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  pulseaudio --kill 2>/dev/null
  wait 2>/dev/null
  rm -rf "$session"
  [ -n "$sway_dir" ] && rm -rf "$sway_dir"
}
trap cleanup EXIT

# X server on a free display; -displayfd reports which one it took.
# QUATRIMA_TEST_SCREEN gives a larger screen for screenshots of large windows.
Xvfb -displayfd 3 -screen 0 "${QUATRIMA_TEST_SCREEN:-1280x800x24}" -nolisten tcp 3>"$session/display" >"$session/xvfb.log" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 1 100); do
  display=$(tr -d '[:space:]' <"$session/display" 2>/dev/null)
  [ -n "$display" ] && break
  sleep 0.1
done
if [ -z "$display" ]; then echo "Xvfb did not start" >&2; cat "$session/xvfb.log" >&2; exit 1; fi
export DISPLAY=:$display

# Secret Service: an unlocked gnome-keyring on this private bus.
eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
[ -n "${GNOME_KEYRING_PID:-}" ] && pids+=("$GNOME_KEYRING_PID")
# The daemon takes a moment to own its bus name; a client that asks earlier would start a
# second, locked keyring.
for _ in $(seq 1 50); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.1
done

# PulseAudio with a null sink whose monitor is the default source.
cat >"$session/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$session/pulse/native
load-module module-null-sink sink_name=ci_sink
set-default-sink ci_sink
set-default-source ci_sink.monitor
PA
export PULSE_RUNTIME_PATH=$session/pulse PULSE_SERVER=unix:$session/pulse/native
pulseaudio -n -F "$session/pulse.pa" --daemonize=yes --use-pid-file=yes --exit-idle-time=-1 \
  >"$session/pulse.log" 2>&1 || echo "PulseAudio did not start; sound tests will skip" >&2

# Headless Wayland compositor with layer-shell. sway refuses to run as root, so it runs as
# nobody in a runtime folder of its own; tests reach it through QUATRIMA_TEST_WAYLAND_RUNTIME
# (used as XDG_RUNTIME_DIR) and QUATRIMA_TEST_WAYLAND_DISPLAY, so other tests stay on X11.
if command -v sway >/dev/null && id nobody >/dev/null 2>&1; then
  sway_dir=$(mktemp -d /tmp/quatrima-sway.XXXXXX)
  printf 'xwayland disable\n' >"$sway_dir/config"
  chmod 755 "$sway_dir"
  chmod 644 "$sway_dir/config"
  mkdir -m 700 "$sway_dir/run"
  chown nobody "$sway_dir/run"
  env -u DISPLAY XDG_RUNTIME_DIR="$sway_dir/run" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    setpriv --reuid=nobody --regid=nogroup --clear-groups sway -c "$sway_dir/config" \
    >"$session/sway.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do
    [ -S "$sway_dir/run/wayland-1" ] && break
    sleep 0.1
  done
  if [ -S "$sway_dir/run/wayland-1" ]; then
    export QUATRIMA_TEST_WAYLAND_RUNTIME=$sway_dir/run QUATRIMA_TEST_WAYLAND_DISPLAY=wayland-1
  else
    echo "sway did not start; Wayland tests will skip" >&2
  fi
fi

cd "$build"
if [ "${1:-}" = "--run" ]; then
  shift
  "$@"
else
  ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
fi
