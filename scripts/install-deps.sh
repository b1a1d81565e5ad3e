#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: asks dpkg first and only runs apt-get when something is missing.
set -euo pipefail

packages=(
  # compiler and build tools
  build-essential g++ cmake ninja-build pkg-config git
  # the layout check of the sources (.clang-format)
  clang-format
  # toolkit
  libgtk-4-dev libadwaita-1-dev librsvg2-common
  libgtk-4-media-gstreamer gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the stations' country flags are emoji, drawn in colour from this font
  fonts-noto-color-emoji
  # Japanese, Chinese and Korean station names, which draw as hex boxes without it
  fonts-noto-cjk
  # storage, text, network
  libsqlite3-dev sqlite3 libicu-dev libpsl-dev publicsuffix
  libglib2.0-dev libfmt-dev libyaml-dev libcurl4 libssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus dbus-x11 locales
  # the real-window tests that type and click through the X server
  libx11-dev libxtst-dev
  # the media tests' stream server: each test writes its own configuration
  # into a temporary folder; the system's configuration is never used
  icecast2 ezstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale, used by the tests that prove number text ignores the C locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi

# The WebSocket tests need a libcurl of 8.11 or later, newer than Debian 12's.
# The backports build is fetched with a private apt configuration (the
# system's sources and its libcurl stay as they are) and unpacked into
# build/backports-curl/lib, which only those tests load. Without network the
# tests skip.
fetch_backports_libcurl() {
  local root dest work multiarch deb
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  dest="$root/build/backports-curl/lib"
  if [ -e "$dest/libcurl.so.4" ]; then return 0; fi
  if ! grep -qs 'VERSION_CODENAME=bookworm' /etc/os-release; then return 0; fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-backports main" \
    >"$work/sources.list"
  local apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1 -q)
  if ! apt-get "${apt_opts[@]}" update >/dev/null 2>&1; then
    echo "install-deps: bookworm-backports unreachable; the WebSocket tests will skip"
    return 0
  fi
  (cd "$work" && apt-get "${apt_opts[@]}" download -t bookworm-backports libcurl4 >/dev/null 2>&1) || {
    echo "install-deps: libcurl4 from bookworm-backports not fetched; the WebSocket tests will skip"
    return 0
  }
  deb="$(ls "$work"/libcurl4_*.deb 2>/dev/null | head -n 1)"
  [ -n "$deb" ] || return 0
  dpkg-deb -x "$deb" "$work/unpacked"
  multiarch="$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"
  mkdir -p "$dest"
  cp -a "$work/unpacked/usr/lib/$multiarch/"libcurl.so.4* "$dest/"
  echo "install-deps: libcurl $(dpkg-deb -f "$deb" Version) for the WebSocket tests in $dest"
}
fetch_backports_libcurl
