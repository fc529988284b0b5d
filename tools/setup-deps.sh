#!/usr/bin/env bash
# Installs the Debian packages that a kind of work here needs, when any is missing: with
# apt-get as root, else through sudo, else it names them and stops.
#
#   tools/setup-deps.sh [--check] [GROUP...]
#
# The groups: build (compile TONRIX and sixtrak-emu, make the .deb), test (everything the
# test suite drives), fuzz (clang and libFuzzer). No group: all of them, as CI wants.
# --check installs nothing: it names what is missing and fails.
set -euo pipefail

declare -A group
group[build]="g++ cmake make pkg-config libncurses-dev librtmidi-dev libjack-jackd2-dev
  librtaudio-dev libasound2-dev libsqlite3-dev dpkg-dev"
# librtaudio-dev: the sound on the desktop's sound server and on ALSA; dpkg-dev:
# dpkg-buildflags for the hardening flags, dpkg-shlibdeps for make deb.
group[test]="libgtest-dev libgmock-dev
  tmux jackd2 pulseaudio pulseaudio-utils libasound2-plugins
  xvfb xfonts-base xterm xdotool
  groff-base man-db mandoc bash-completion
  lintian"
# tmux: the real program on a terminal; jackd2: the real MIDI path and the sound on a JACK
# dummy server; pulseaudio, pulseaudio-utils: the sound on a sound server's null sink,
# recorded (parec), and libasound2-plugins, ALSA's output reaching it; xvfb ... xdotool:
# the mouse test in xterm under Xvfb; groff-base, man-db, bash-completion: the manual pages
# and the completion as users meet them; mandoc: the pages' check by another formatter;
# lintian: the package checked as a distribution would.
group[fuzz]="clang libclang-rt-14-dev"

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build test fuzz)

packages=()
for g in "${groups[@]}"; do
  [ -n "${group[$g]:-}" ] || { echo "setup: no such group: $g (build, test, fuzz)" >&2; exit 2; }
  read -ra more <<<"$(echo ${group[$g]})"
  packages+=("${more[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ $check = 1 ]; then
  echo "setup: these Debian packages are needed: ${missing[*]}" >&2
  echo "setup: tools/setup-deps.sh ${groups[*]} installs them" >&2
  exit 1
fi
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
