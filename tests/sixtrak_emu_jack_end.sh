#!/bin/bash
# sixtrak-emu on a JACK server that ends under it, cleanly or killed outright: it says so
# and exits with status 1, instead of running on with ports that nothing can reach.
#
#   tests/sixtrak_emu_jack_end.sh BUILD_DIR
#
# The test starts a private dummy-driver server of its own (never one it did not start)
# and stops it. Skipped, with the reason, only where no JACK server can run here; with
# CI=true it fails instead.
set -u
build=${1:?usage: sixtrak_emu_jack_end.sh BUILD_DIR}
emu=$build/sixtrak-emu

work_name=tonrix-jack-end-XXXXXX
source "$(dirname "$0")/jack_lib.bash"

# Ended cleanly (SIGTERM) and killed outright (SIGKILL: its socket file stays behind).
for sig in TERM KILL; do
    start_private_jack tonrix-emu-end-$$-$sig
    start_emu --synth-memory "$work/sixtrak.mem"

    kill -$sig "$jack_pid"
    wait "$jack_pid" 2>/dev/null
    jack_pid=
    for _ in $(seq 100); do
        kill -0 "$emu_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$emu_pid" 2>/dev/null && fail "SIG$sig: sixtrak-emu still runs 10 s after its JACK server ended"
    wait "$emu_pid"
    status=$?
    emu_pid=
    [ "$status" -eq 1 ] || fail "SIG$sig: sixtrak-emu ended with status $status, not 1"
    grep -q "JACK server has ended" "$work/emu.log" || fail "SIG$sig: sixtrak-emu did not say why it ended"
    # A server killed outright keeps its slot in JACK's table of servers (eight in all),
    # which a new server of another name never takes back: once the table is full no
    # server starts here. One of the same name does take it back, and frees it when it
    # ends cleanly.
    if [ "$sig" = KILL ]; then
        start_private_jack "$JACK_DEFAULT_SERVER"
        kill -TERM "$jack_pid"
        wait "$jack_pid" 2>/dev/null
        jack_pid=
    fi
    # and the files its clients leave in /dev/shm
    rm -f /dev/shm/jack_"$JACK_DEFAULT_SERVER"_* /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
done
echo "PASS: sixtrak-emu ends with status 1 when its JACK server ends or is killed"
