# What the JACK script tests share: how they report, a work folder removed at the end, a
# private JACK server and the emulated instrument on it. Sourced by a test that has set
# `emu` (the sixtrak-emu program) and `work_name` (the work folder's name, XXXXXX at its end).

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

work=$(mktemp -d "${TMPDIR:-/tmp}/$work_name")
jack_pid=
emu_pid=
# A private server whose slot in JACK's table of servers (eight in all) is still taken
# once it has ended: a client was killed outright while it ran. Once the table is full
# no server starts on this machine any more.
slot_left() {
    grep -aq "jack-$(id -u):$1:" /dev/shm/jack-shm-registry 2>/dev/null
}
# The instrument is ended as users end it, and killed outright only when it does not go.
cleanup() {
    local left=
    if [ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null; then
        for _ in $(seq 100); do
            kill -0 "$emu_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$emu_pid" 2>/dev/null
        wait "$emu_pid" 2>/dev/null
    fi
    if [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null; then
        wait "$jack_pid" 2>/dev/null
        slot_left "$JACK_DEFAULT_SERVER" && left=$JACK_DEFAULT_SERVER
    fi
    rm -rf "$work"
    if [ -n "$left" ]; then
        echo "FAIL: the JACK server $left left its slot in JACK's table of servers"
        exit 1
    fi
}
trap cleanup EXIT

export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1   # never let a client start a server behind our back

server_up() { jack_lsp >/dev/null 2>&1; }

command -v jackd >/dev/null && command -v jack_lsp >/dev/null ||
    skip "jackd is not installed (Debian package jackd2)"

# Starts a dummy-driver server of our own named $1 and makes it the clients' default, so
# that nothing else on this machine meets it; skips when no server can run here. Its
# client time-out is 5 s: on a loaded machine the default 0.5 s turns a slow client away.
start_private_jack() {
    export JACK_DEFAULT_SERVER=$1
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -t 5000 -d dummy -r 48000 -p 256 \
        >"$work/jackd.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 100); do
        server_up && break
        kill -0 "$jack_pid" 2>/dev/null || break
        sleep 0.1
    done
    server_up || skip "jackd cannot run here: $(tail -n 3 "$work/jackd.log" | tr '\n' ' ')"
}

# Starts sixtrak-emu on JACK with the arguments given, its output in $work/emu.log; fails
# unless it comes up.
start_emu() {
    "$emu" --jack "$@" >"$work/emu.log" 2>&1 &
    emu_pid=$!
    for _ in $(seq 100); do
        grep -q "ready on JACK" "$work/emu.log" && break
        kill -0 "$emu_pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "ready on JACK" "$work/emu.log" || fail "sixtrak-emu did not come up on JACK"
}
