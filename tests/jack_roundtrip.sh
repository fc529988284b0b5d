#!/bin/bash
# The real MIDI path end to end on JACK: sixtrak-emu on one JACK MIDI port, the MPU-401
# driver on another, requests, stores and parameter changes between them.
#
#   tests/jack_roundtrip.sh BUILD_DIR
#
# A JACK server already running (as .ci/run starts one) is used; otherwise the test starts
# a private dummy-driver server of its own and stops it afterwards. The test is skipped,
# with the reason, only when no JACK server can run here; with CI=true it fails instead.
set -u
build=${1:?usage: jack_roundtrip.sh BUILD_DIR}
emu=$build/sixtrak-emu
test_midi=$build/test_midi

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
[ -x "$test_midi" ] || { echo "FAIL: $test_midi is missing (build test_midi)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-jack-XXXXXX")
jack_pid=
emu_pid=
cleanup() {
    [ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1   # never let a client start a server behind our back

server_up() { jack_lsp >/dev/null 2>&1; }

if ! command -v jackd >/dev/null || ! command -v jack_lsp >/dev/null; then
    skip "jackd is not installed (Debian package jackd2)"
fi
if ! server_up; then
    # A private server, so that nothing else on this machine meets it.
    export JACK_DEFAULT_SERVER=tonrix-test-$$
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 \
        >"$work/jackd.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 100); do
        server_up && break
        kill -0 "$jack_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! server_up; then
        reason=$(tail -n 3 "$work/jackd.log" | tr '\n' ' ')
        skip "jackd cannot run here: $reason"
    fi
fi

name=Six-Trak-test-$$
"$emu" -v --jack --synth-memory "$work/emu.mem" "$name" >"$work/emu.log" 2>&1 &
emu_pid=$!
for _ in $(seq 100); do
    grep -q "ready on JACK" "$work/emu.log" && break
    kill -0 "$emu_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "ready on JACK" "$work/emu.log" || fail "sixtrak-emu did not come up on JACK"

TONRIX_JACK_PEER=$name TONRIX_JACK_PEER_MEMORY=$work/emu.mem \
    "$test_midi" --gtest_filter='JackRoundTrip.*' >"$work/test.log" 2>&1 ||
    fail "the round trip through the MPU-401 driver failed"
grep -q "SKIPPED" "$work/test.log" && fail "the round trip test skipped"
grep -q "\[  PASSED  \] 1 test" "$work/test.log" || fail "the round trip test did not run"

expect_log() {
    grep -qF -- "$1" "$work/emu.log" || fail "sixtrak-emu did not log: $1"
}
expect_log "F0 01 7E F7  enable parameter changes: applied"
expect_log "B0 7D 00  channel 1 omni on: applied"
expect_log "C0 5B  channel 1 program change 91: applied"
expect_log "B0 15 63  channel 1 controller 21 = 99: parameter 19 = 99: applied"
expect_log "B0 25 40  channel 1 controller 37 = 64: parameter 35 = 1: applied"
expect_log "B0 1E 40  channel 1 controller 30 = 64: parameter 28 = 2: applied"
expect_log "program data for 90: applied"
expect_log "program dump request 99: applied"

# SIGTERM ends the emulator cleanly.
kill -TERM "$emu_pid"
wait "$emu_pid"
status=$?
emu_pid=
[ "$status" -eq 0 ] || fail "sixtrak-emu ended with status $status on SIGTERM"

echo "PASS: JACK round trip ($(grep -c applied "$work/emu.log") messages applied)"
