#!/usr/bin/env bash
# Installs the Debian packages Posmikan needs to build, test and run, and only
# those that are missing.  Safe to run again and again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev
  libtelnet-dev libcrypt-dev libsdl2-dev libpng-dev zlib1g-dev unifont xfonts-shinonome
  clang libclang-rt-14-dev clang-format
  tmux socat python3 neomutt notmuch maildir-utils picocom dialog time
  xvfb xterm x11-apps imagemagick xdotool fonts-dejavu-core
  libpango1.0-dev libcairo2-dev libcups2-dev fonts-ipafont-gothic
  cups cups-daemon cups-client poppler-utils
  libgmime-3.0-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# glibc's CP932 converter comes with libc; check that it is there.
if ! printf 'a' | iconv -f UTF-8 -t CP932 >/dev/null 2>&1; then
  echo "setup: the C library has no CP932 converter (iconv); install the 'locales' or 'libc-bin' package" >&2
  exit 1
fi
