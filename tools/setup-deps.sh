#!/usr/bin/env bash
# Installs the Debian packages TONRIX needs to build and test, when any is missing:
# with apt-get as root, else through sudo, else it names them and stops.
set -euo pipefail

packages=(g++ cmake make pkg-config libncurses-dev librtmidi-dev libgtest-dev libgmock-dev
          tmux jackd2 clang libclang-rt-14-dev)
packages+=(libjack-jackd2-dev)  # the emulated Six-Trak's sound on JACK audio ports
packages+=(xvfb xfonts-base xterm xdotool)  # the real-client mouse test: xterm under Xvfb, driven by xdotool
packages+=(groff-base man-db)  # the manual pages checked with groff and man
packages+=(dpkg-dev)  # make deb: dpkg-shlibdeps finds the package's dependencies
packages+=(bash-completion)  # the completion test loads the completion as bash does

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -q
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: these Debian packages are needed: ${missing[*]}" >&2
  echo "setup: install them as root (apt-get install ${missing[*]}) and try again" >&2
  exit 1
fi
