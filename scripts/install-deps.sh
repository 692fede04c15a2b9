#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Quatrima.
# Only missing packages are installed, so a second run costs a few seconds.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtkmm-3.0-dev libfontconfig-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  gstreamer1.0-pulseaudio gstreamer1.0-tools
  libsecret-1-dev gnome-keyring libssl-dev openssl nlohmann-json3-dev libsimdjson-dev libgtest-dev libgmock-dev
  libayatana-appindicator3-dev libkeybinder-3.0-dev
  libgtk-layer-shell-dev libwayland-dev libwayland-bin wayland-protocols
  libxcb-xtest0-dev libxtst-dev libxcb-res0-dev libpulse-dev libpipewire-0.3-dev pulseaudio pulseaudio-utils
  libzip-dev libqrencode-dev libdw-dev zbar-tools
  xvfb xauth sway imagemagick xdotool
  ffmpeg alsa-utils libnotify-bin wl-clipboard xclip xdg-utils libglib2.0-bin
  fonts-dejavu-core fonts-roboto fonts-noto-color-emoji dbus ca-certificates
  webp-pixbuf-loader
  chromium
  gstreamer1.0-pipewire
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing ${#missing[@]} packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
