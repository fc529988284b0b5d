#!/usr/bin/env bash
# Installation: cmake --install into a staging prefix puts every file in its place; the
# prefix, moved elsewhere, still runs: the installed program, started from an unrelated
# folder, finds its own screen files beside it (a marked copy of the title screen shows)
# and goes through the title, the main menu and the quit question on a real terminal.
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
share/man/man1/tonrix.1
share/man/man1/sixtrak-emu.1
share/bash-completion/completions/tonrix
share/bash-completion/completions/sixtrak-emu"
for f in $expected; do
  [ -s "$work/stage/$f" ] || fail "$f was not installed"
done
[ -x "$work/stage/bin/tonrix" ] && [ -x "$work/stage/bin/sixtrak-emu" ] ||
  fail "the programs are not executable"
cmp -s "$work/stage/share/tonrix/TITLE.SCN" "$here/../screens/TITLE.SCN" ||
  fail "TITLE.SCN differs from the source's"

# A moved prefix, its title screen marked so that only this copy can have been drawn.
mv "$work/stage" "$work/moved"
{ echo "   installed copy of the title screen"; tail -n +2 "$here/../screens/TITLE.SCN"; } \
  >"$work/moved/share/tonrix/TITLE.SCN"
[ "$("$work/moved/bin/tonrix" --version)" = "$("$build/tonrix" --version)" ] ||
  fail "the installed program is not this build's"

unset TONRIX_DATA_DIR
bash "$here/smoke_tmux.sh" "$build" "$work/moved/bin/tonrix" "installed copy of the title screen" ||
  fail "the installed program did not run"
echo "install: every file in place; the moved prefix runs with its own screen files"
