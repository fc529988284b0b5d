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
test_midi=$build/tests/test_midi

work_name=tonrix-jack-XXXXXX
source "$(dirname "$0")/jack_lib.bash"
[ -x "$test_midi" ] || { echo "FAIL: $test_midi is missing (build test_midi)"; exit 1; }

# A server already running (as .ci/run starts one) is used; else a private one.
server_up || start_private_jack tonrix-test-$$

name=Six-Trak-test-$$
start_emu -v --switches channel=2 --synth-memory "$work/emu.mem" "$name"

TONRIX_JACK_PEER=$name TONRIX_JACK_PEER_MEMORY=$work/emu.mem TONRIX_JACK_PEER_PID=$emu_pid \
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
# The channel: channel 1 not heard once omni is off on the emulator's channel 2, channel 2
# heard; after the power cycle the enable again, then the value heard.
expect_log "B1 7C 00  channel 2 omni off: applied"
expect_log "B0 16 16  channel 1 controller 22 = 22: parameter 20 = 11: ignored"
expect_log "B1 16 18  channel 2 controller 22 = 24: parameter 20 = 12: applied"
sed -n '/switched off and on/,$p' "$work/emu.log" >"$work/after.log"
grep -q "F0 01 7E F7  enable parameter changes: applied" "$work/after.log" ||
    fail "no enable after the power cycle"
grep -q "B1 16 1A  channel 2 controller 22 = 26: parameter 20 = 13: applied" "$work/after.log" ||
    fail "the value after the power cycle was not heard"

# SIGTERM ends the emulator cleanly.
kill -TERM "$emu_pid"
wait "$emu_pid"
status=$?
emu_pid=
[ "$status" -eq 0 ] || fail "sixtrak-emu ended with status $status on SIGTERM"

echo "PASS: JACK round trip ($(grep -c applied "$work/emu.log") messages applied)"
