#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quatrima. Arguments are passed to the program.
#
# Without QUATRIMA_SERVER_URL it also starts the development server (quatrima-devserver) on
# loopback, prints its console (the seeded users and their passwords, later the registration and
# reset codes it would have e-mailed) and points the app at it. Accounts and messages are kept in
# $XDG_DATA_HOME/quatrima-devserver/state.json; the server stops with this script.
#
#   ./scripts/run.sh            the app and the development server
#   ./scripts/run.sh --second   another window with data folders, keyring and instance lock of its
#                               own, to sign in as another user and chat with or call the first;
#                               it uses the server the first window started
#
# QUATRIMA_DEV_PORT: the development server's port (8787; 0 for any free one).
# QUATRIMA_SKIP_BUILD=1: skip installing and building (a tree that is already built).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUATRIMA_BUILD_DIR:-$root/build}
data_home=${XDG_DATA_HOME:-$HOME/.local/share}

second=0
if [ "${1:-}" = "--second" ]; then
  second=1
  shift
fi

if [ "${QUATRIMA_SKIP_BUILD:-}" != 1 ]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" --target quatrima quatrima-devserver
fi

server_pid=""
stop_server() { if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi; }
trap stop_server EXIT

# Whether a development server answers on 127.0.0.1:$1.
dev_server_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1" && printf 'GET /health HTTP/1.0\r\n\r\n' >&3 && grep -q '"status":"ok"' <&3) 2>/dev/null
}

if [ -z "${QUATRIMA_SERVER_URL:-}" ]; then
  port=${QUATRIMA_DEV_PORT:-8787}
  if [ "$port" != 0 ] && dev_server_answers "$port"; then
    echo "Geliştirme sunucusu zaten çalışıyor: ws://127.0.0.1:$port/ws"
  else
    state=$data_home/quatrima-devserver
    mkdir -p "$state"
    chmod 700 "$state"
    console=$state/console.log
    : >"$console"
    "$build/bin/quatrima-devserver" --port "$port" --state "$state/state.json" > >(tee "$console") 2>&1 &
    server_pid=$!
    url=""
    for _ in $(seq 1 100); do
      url=$(grep -o 'ws://127\.0\.0\.1:[0-9]*/ws' "$console" | head -n 1 || true)
      [ -n "$url" ] && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -z "$url" ]; then
      echo "Geliştirme sunucusu başlatılamadı (ayrıntılar: $console)." >&2
      exit 1
    fi
    port=${url##*:}
    port=${port%/ws}
  fi
  export QUATRIMA_SERVER_URL=ws://127.0.0.1:$port/ws
  echo "Uygulama $QUATRIMA_SERVER_URL adresine bağlanıyor; yukarıdaki hesaplardan biriyle giriş yapın."
  echo "İkinci bir kullanıcı için başka bir terminalde: $0 --second"
fi

program=("$build/bin/quatrima" "$@")
if [ "$second" = 1 ]; then
  # Folders of its own, and its own runtime folder so the one-instance lock does not hand it to
  # the first window. The display and the sound server stay those of this desktop.
  base=$data_home/quatrima-second
  mkdir -p "$base"/{config,data,cache,state,runtime}
  chmod 700 "$base" "$base/runtime"
  runtime=${XDG_RUNTIME_DIR:-}
  if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "$runtime" ]; then
    export WAYLAND_DISPLAY=$runtime/$WAYLAND_DISPLAY
  fi
  if [ -z "${PULSE_SERVER:-}" ] && [ -S "$runtime/pulse/native" ]; then export PULSE_SERVER=unix:$runtime/pulse/native; fi
  export XDG_CONFIG_HOME=$base/config XDG_DATA_HOME=$base/data XDG_CACHE_HOME=$base/cache
  export XDG_STATE_HOME=$base/state XDG_RUNTIME_DIR=$base/runtime
  # Its own session bus and keyring: the session token lives in the keyring, so sharing it would
  # sign both windows in as the same user.
  program=(dbus-run-session -- sh -c \
    'eval "$(printf "" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" >/dev/null; export GNOME_KEYRING_CONTROL; exec "$@"' \
    quatrima-second "${program[@]}")
fi

status=0
"${program[@]}" || status=$?
exit "$status"
