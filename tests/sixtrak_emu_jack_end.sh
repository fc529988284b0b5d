#!/bin/bash
# sixtrak-emu on a JACK server that ends under it: it says so and exits with status 1,
# instead of running on with ports that nothing can reach.
#
#   tests/sixtrak_emu_jack_end.sh BUILD_DIR
#
# The test starts a private dummy-driver server of its own (never one it did not start)
# and stops it. Skipped, with the reason, only where no JACK server can run here; with
# CI=true it fails instead.
set -u
build=${1:?usage: sixtrak_emu_jack_end.sh BUILD_DIR}
emu=$build/sixtrak-emu

skip() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $1 (in CI this test must run)"
        exit 1
    fi
    echo "SKIPPED: $1"
    exit 0
}
fail() {
    echo "FAIL: $1"
    for f in "$work"/*.log; do
        [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }
    done
    exit 1
}

[ -x "$emu" ] || { echo "FAIL: $emu is missing (build the sixtrak-emu target)"; exit 1; }
command -v jackd >/dev/null && command -v jack_lsp >/dev/null ||
    skip "jackd is not installed (Debian package jackd2)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-jack-end-XXXXXX")
jack_pid=
emu_pid=
cleanup() {
    [ -n "$emu_pid" ] && kill -9 "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER=tonrix-emu-end-$$
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && break
    kill -0 "$jack_pid" 2>/dev/null || break
    sleep 0.1
done
jack_lsp >/dev/null 2>&1 || skip "a JACK server cannot start here: $(tail -n 3 "$work/jackd.log" | tr '\n' ' ')"

"$emu" --jack --synth-memory "$work/sixtrak.mem" >"$work/emu.log" 2>"$work/emu-err.log" &
emu_pid=$!
for _ in $(seq 100); do
    grep -q ready "$work/emu.log" && break
    kill -0 "$emu_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q ready "$work/emu.log" || fail "sixtrak-emu did not get ready on JACK"

kill "$jack_pid"
wait "$jack_pid" 2>/dev/null
jack_pid=
for _ in $(seq 100); do
    kill -0 "$emu_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$emu_pid" 2>/dev/null && fail "sixtrak-emu still runs 10 s after its JACK server ended"
wait "$emu_pid"
status=$?
emu_pid=
[ "$status" -eq 1 ] || fail "sixtrak-emu ended with status $status, not 1"
grep -q "JACK server has ended" "$work/emu-err.log" || fail "sixtrak-emu did not say why it ended"
echo "PASS: sixtrak-emu ends with status 1 when its JACK server ends"
