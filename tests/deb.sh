#!/usr/bin/env bash
# The Debian package: make deb builds tonrix_<version>_<arch>.deb from this source, its
# programs built for /usr, with the programs, the screen files, the manual pages, the
# README and the completion under /usr, and the run-time dependencies dpkg-shlibdeps
# found (the libraries, no -dev packages).
# Unpacked, its program runs and finds its own screen files, and its programs look for
# their data in /usr/share/tonrix, not /usr/local. Where lintian is installed
# (tools/setup-deps.sh test installs it; in CI it must be), it reports no error and no
# warning on the package.
#
# usage: deb.sh BUILD_DIR
set -u

build=${1:?usage: deb.sh BUILD_DIR}
build=$(cd "$build" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "deb: $*"
  exit 1
}
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v $tool >/dev/null || fail "$tool is not installed (tools/setup-deps.sh installs it)"
done

# As make deb makes it: its programs built for /usr in a build of their own.
make --no-print-directory -C "$src" deb BUILD="$work" >"$work/deb.log" 2>&1 ||
  { cat "$work/deb.log"; fail "make deb failed"; }
version=$("$build/tonrix" --version | sed 's/^tonrix //')
arch=$(dpkg --print-architecture)
deb=$work/tonrix_${version}_${arch}.deb
[ -s "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work")"

[ "$(dpkg-deb -f "$deb" Package)" = tonrix ] || fail "the package is not called tonrix"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "its version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "its architecture is not $arch"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libncursesw6 librtmidi libjack; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q -- '-dev' <<<"$depends" && fail "Depends names a development package: $depends"

dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
for f in ./usr/bin/tonrix ./usr/bin/sixtrak-emu ./usr/share/tonrix/TITLE.SCN \
         ./usr/share/tonrix/EDIT2.SCN ./usr/share/man/man1/tonrix.1.gz \
         ./usr/share/man/man1/sixtrak-emu.1.gz ./usr/share/doc/tonrix/README.md \
         ./usr/share/doc/tonrix/copyright ./usr/share/doc/tonrix/changelog.gz \
         ./usr/share/bash-completion/completions/tonrix \
         ./usr/share/bash-completion/completions/sixtrak-emu; do
  grep -qx -- "$f" "$work/contents" || fail "$f is not in the package"
done
grep -E 'test_|bench_|fuzz_|\.a$|\.h$' "$work/contents" && fail "the package holds build files"

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian finds errors or warnings in the package"; }
elif [ "${CI:-}" = true ]; then
  fail "lintian is not installed (tools/setup-deps.sh test installs it)"
else
  echo "deb: lintian is not installed: the package is not checked by it"
fi

dpkg-deb -x "$deb" "$work/root"
# The programs look for their data in the package's own folder, never under /usr/local.
grep -aq /usr/share/tonrix "$work/root/usr/bin/tonrix" ||
  fail "the packaged tonrix does not look for its data in /usr/share/tonrix"
for p in tonrix sixtrak-emu; do
  grep -aq /usr/local "$work/root/usr/bin/$p" && fail "the packaged $p names /usr/local"
done
[ "$("$work/root/usr/bin/tonrix" --version)" = "tonrix $version" ] ||
  fail "the packaged program does not run"
unset TONRIX_DATA_DIR
bash "$(dirname "$0")/smoke_tmux.sh" "$build" "$work/root/usr/bin/tonrix" >"$work/smoke.log" 2>&1 ||
  { cat "$work/smoke.log"; fail "the packaged program did not run on a terminal"; }
echo "deb: $(basename "$deb"), Depends: $depends"
