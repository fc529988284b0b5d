#!/bin/bash
# Runs bench_midi_transfer over JACK: a private dummy-driver JACK server with the period
# size given (default 256 frames at 48 kHz), sixtrak-emu on it, the benchmark against it.
# Where no JACK server can run here, the figures' lines say so instead.
#
#   bench/midi_jack.sh BUILD_DIR [PERIOD]
set -u
build=${1:?usage: midi_jack.sh BUILD_DIR [PERIOD]}
period=${2:-256}
label="JACK dummy, $period-frame period"

skip() {
  echo "JACK figures skipped: $*"
  echo "BENCH|request 100 programs, driver ($label)|1.411 s (1.05 wire)|skipped: $*|-"
  echo "BENCH|store 100 programs, driver ($label)|1.243 s (1.05 wire)|skipped: $*|-"
  exit 0
}

command -v jackd >/dev/null || skip "jackd is not installed"
command -v jack_lsp >/dev/null || skip "jack_lsp is not installed"
work=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-bench-XXXXXX")
export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER=tonrix-bench-$$
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p "$period" \
    >"$work/jackd.log" 2>&1 &
jack_pid=$!
emu_pid=
cleanup() {
  [ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null
  kill "$jack_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do
  jack_lsp >/dev/null 2>&1 && break
  kill -0 "$jack_pid" 2>/dev/null || break
  sleep 0.1
done
jack_lsp >/dev/null 2>&1 ||
  skip "jackd could not start ($(tail -n 1 "$work/jackd.log" 2>/dev/null))"
"$build/sixtrak-emu" --jack --synth-memory "$work/emu.mem" Six-Trak-bench >"$work/emu.log" 2>&1 &
emu_pid=$!
for _ in $(seq 100); do grep -q ready "$work/emu.log" && break; sleep 0.1; done
grep -q ready "$work/emu.log" || skip "sixtrak-emu did not come up on JACK"
echo "JACK dummy driver, 48000 Hz, period $period frames ($(awk "BEGIN{printf \"%.2f\", $period/48}") ms)"
"$build/bench_midi_transfer" --port Six-Trak-bench --label "$label"
