#!/usr/bin/env bash
# Installation: cmake --install into a staging prefix puts every file in its place (the
# manual pages and the changelog compressed, the screen files in UTF-8, the copyright
# file), with no path of the source or build tree in the programs; the prefix, moved
# elsewhere, still runs: the installed program, started from an unrelated folder, finds
# its own screen files beside it (a marked copy of the title screen shows, its box drawn
# from the UTF-8 characters) and goes through the title, the main menu and the quit
# question on a real terminal.
#
# usage: install.sh BUILD_DIR
set -u

build=${1:?usage: install.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install: $*"
  exit 1
}

cmake --install "$build" --prefix "$work/stage" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }

expected="bin/tonrix
bin/sixtrak-emu
share/tonrix/TITLE.SCN
share/tonrix/EDIT2.SCN
share/doc/tonrix/README.md
share/doc/tonrix/copyright
share/doc/tonrix/changelog.gz
share/man/man1/tonrix.1.gz
share/man/man1/sixtrak-emu.1.gz
share/bash-completion/completions/tonrix
share/bash-completion/completions/sixtrak-emu"
for f in $expected; do
  [ -s "$work/stage/$f" ] || fail "$f was not installed"
done
[ -x "$work/stage/bin/tonrix" ] && [ -x "$work/stage/bin/sixtrak-emu" ] ||
  fail "the programs are not executable"
for scn in TITLE.SCN EDIT2.SCN; do
  iconv -f UTF-8 -t UTF-8 "$work/stage/share/tonrix/$scn" >/dev/null 2>&1 ||
    fail "the installed $scn is not UTF-8"
  iconv -f UTF-8 -t CP437 "$work/stage/share/tonrix/$scn" | cmp -s - "$here/../screens/$scn" ||
    fail "the installed $scn is not the source's in UTF-8"
done
zcat "$work/stage/share/man/man1/tonrix.1.gz" | cmp -s - "$here/../man/tonrix.1" ||
  fail "the installed tonrix(1) is not the source's"
grep -q "^License: Expat" "$work/stage/share/doc/tonrix/copyright" ||
  fail "the copyright file names no licence"

# Nothing of this tree is compiled into the programs, debug information included: they
# may be installed from anywhere and the tree removed.
# A sanitizer build is for the tests alone: its checks name the source files they guard
# by their whole paths, whatever the prefix maps say, and no one installs it.
src=$(cd "$here/.." && pwd)
sanitized=0
grep -q '^TONRIX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && sanitized=1
for prog in tonrix sixtrak-emu; do
  [ "$sanitized" = 1 ] && break
  leaks=$(strings -a "$work/stage/bin/$prog" | grep -F -e "$src" -e "$build" | head -3)
  [ -z "$leaks" ] || fail "bin/$prog holds paths of the build: $leaks"
done

# A moved prefix, its title screen marked so that only this copy can have been drawn.
mv "$work/stage" "$work/moved"
{ echo "   ║ installed copy of the title screen ║"; tail -n +2 "$here/../screens/TITLE.SCN" |
  iconv -f CP437 -t UTF-8; } >"$work/moved/share/tonrix/TITLE.SCN"
[ "$("$work/moved/bin/tonrix" --version)" = "$("$build/tonrix" --version)" ] ||
  fail "the installed program is not this build's"

unset TONRIX_DATA_DIR
bash "$here/smoke_tmux.sh" "$build" "$work/moved/bin/tonrix" "║ installed copy of the title screen ║" ||
  fail "the installed program did not run"
echo "install: every file in place; the moved prefix runs with its own screen files"
