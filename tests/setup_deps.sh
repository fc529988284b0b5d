#!/usr/bin/env bash
# The set-up in two parts: what building needs and what testing needs besides. With
# stand-ins for dpkg-query (saying which packages are missing), apt-get and sudo (noting
# what they were asked to install):
# - tools/setup-deps.sh build installs the compilers and libraries, never a test tool;
#   test installs the test tools (GoogleTest, tmux, jackd2, Xvfb, lintian, ...);
#   --check names what is missing and installs nothing;
# - make install, with test tools missing, installs TONRIX and no package at all;
# - make run sets up for building only, make test for testing too.
#
# usage: setup_deps.sh BUILD_DIR
set -u
build=${1:?usage: setup_deps.sh BUILD_DIR}
build=$(cd "$build" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-setup-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "setup_deps: $*"
  exit 1
}

mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
for p; do :; done
case " $MISSING " in *" $p "* | *" all "*) exit 1 ;; esac
printf 'install ok installed'
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "$*" >>"$APT_LOG"
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/bin/sh
while [ "${1#*=}" != "$1" ]; do export "$1"; shift; done
exec "$@"
FAKE
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" APT_LOG="$work/apt.log"
installed() { grep '^install' "$APT_LOG" 2>/dev/null | tr ' ' '\n' | grep -v '^-'; }

test_tools="libgtest-dev libgmock-dev tmux jackd2 xvfb xterm xdotool lintian"
build_tools="g++ cmake pkg-config libncurses-dev librtmidi-dev libjack-jackd2-dev"

rm -f "$APT_LOG"
MISSING=all "$src/tools/setup-deps.sh" build >/dev/null || fail "setup-deps.sh build failed"
for p in $build_tools; do installed | grep -qx "$p" || fail "build does not install $p"; done
for p in $test_tools; do installed | grep -qx "$p" && fail "build installs the test tool $p"; done

rm -f "$APT_LOG"
MISSING=all "$src/tools/setup-deps.sh" test >/dev/null || fail "setup-deps.sh test failed"
for p in $test_tools; do installed | grep -qx "$p" || fail "test does not install $p"; done

rm -f "$APT_LOG"
MISSING="cmake tmux" "$src/tools/setup-deps.sh" --check build test 2>"$work/check.err" &&
  fail "--check succeeded with packages missing"
[ -e "$APT_LOG" ] && fail "--check installed: $(cat "$APT_LOG")"
grep -q "cmake tmux" "$work/check.err" || fail "--check did not name them: $(cat "$work/check.err")"

# make install with every test tool missing: the programs installed, no package.
rm -f "$APT_LOG"
MISSING="$test_tools" make -C "$src" --no-print-directory install BUILD="$build" \
  PREFIX="$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "make install failed"; }
[ -e "$APT_LOG" ] && fail "make install installed packages: $(cat "$APT_LOG")"
[ -x "$work/prefix/bin/tonrix" ] || fail "make install did not install bin/tonrix"
# ... and a package building needs, missing: named, and nothing installed.
MISSING="librtmidi-dev" make -C "$src" --no-print-directory install BUILD="$build" \
  PREFIX="$work/prefix2" >"$work/install2.log" 2>&1 && fail "make install went on without librtmidi-dev"
[ -e "$APT_LOG" ] && fail "make install installed packages: $(cat "$APT_LOG")"
grep -q "librtmidi-dev" "$work/install2.log" || fail "make install did not name librtmidi-dev"

# What make run and make test set up (as make -n shows the commands).
make -C "$src" -n run BUILD="$build" 2>&1 | grep -q 'setup-deps.sh build$' ||
  fail "make run does not set up for building"
make -C "$src" -n run BUILD="$build" 2>&1 | grep -q 'setup-deps.sh build test' &&
  fail "make run sets up for testing"
make -C "$src" -n test BUILD="$build" 2>&1 | grep -q 'setup-deps.sh build test$' ||
  fail "make test does not set up for testing"
echo "setup_deps: build and test set up apart; make install installs no package"
