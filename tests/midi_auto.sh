#!/usr/bin/env bash
# Finding the instrument by itself, over JACK: on a private dummy server, sixtrak-emu on
# ports of its own and a silent port beside it (jack_midi_dump, which answers nothing).
# - --list-midi --probe marks the instrument's two ports and not the silent one;
# - --midi auto (and midi = auto in the settings file) says where it found the
#   instrument and backs two voices up through it;
# - with the instrument gone, --midi auto says no Six-Trak answered, exit status 2, and
#   no file is written.
#
# usage: midi_auto.sh BUILD_DIR
# Skipped only when jackd cannot run here; with CI=true it fails instead.
set -u
build=${1:?usage: midi_auto.sh BUILD_DIR}
build=$(cd "$build" && pwd)
tonrix=$build/tonrix
emu=$build/sixtrak-emu

work=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-auto-XXXXXX")
jack_pid= emu_pid= dump_pid=
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null; }
cleanup() {
  stop "$emu_pid"
  stop "$dump_pid"
  stop "$jack_pid"
  rm -rf "$work"
}
trap cleanup EXIT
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
  for f in "$work"/*.log "$work"/*.err; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
  done
  exit 1
}
# Waits (up to 10 s) until the command "$@" succeeds.
wait_until() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

for tool in jackd jack_lsp jack_midi_dump; do
  command -v $tool >/dev/null || skip "$tool is not installed (Debian package jackd2)"
done
# A server of our own, so that no other instrument on this machine can answer.
export JACK_DEFAULT_SERVER=tonrix-auto-$$ JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
wait_until jack_lsp >/dev/null 2>&1 || skip "jackd cannot run here: $(tail -n 3 "$work/jackd.log" | tr '\n' ' ')"

jack_midi_dump >/dev/null 2>&1 &
dump_pid=$!
"$emu" --jack --synth-memory "$work/emu.mem" Found-Synth >"$work/emu.log" 2>&1 &
emu_pid=$!
wait_until grep -q "ready on JACK" "$work/emu.log" || fail "sixtrak-emu did not come up"
wait_until sh -c 'jack_lsp | grep -q midi-monitor' || fail "the silent port did not come up"

"$tonrix" --list-midi --probe >"$work/list.out" 2>"$work/list.err" || fail "--list-midi --probe failed"
marked=$(grep -c "(a Six-Trak answers)" "$work/list.out")
[ "$marked" = 2 ] || fail "--probe marked $marked ports, not the instrument's two: $(cat "$work/list.out")"
grep "(a Six-Trak answers)" "$work/list.out" | grep -qv Found-Synth &&
  fail "--probe marked a port that is not the instrument's: $(cat "$work/list.out")"
grep -q "midi-monitor:input$" "$work/list.out" || fail "the silent port is not listed plainly"

found="tonrix: Six-Trak found on Found-Synth[-0-9]*:in / Found-Synth[-0-9]*:out"
"$tonrix" --midi auto backup --quiet --range 0-1 "$work/a.bnk" 2>"$work/auto.err" ||
  fail "the backup through --midi auto failed"
grep -qx "$found" "$work/auto.err" || fail "--midi auto did not say where: $(cat "$work/auto.err")"
[ "$(head -c 6 "$work/a.bnk")" = "$(printf ' 0\n 1\n')" ] && [ "$(stat -c %s "$work/a.bnk")" = 134 ] ||
  fail "the backup through --midi auto is not two voices"

mkdir -p "$XDG_CONFIG_HOME/tonrix"
echo "midi = auto" >"$XDG_CONFIG_HOME/tonrix/tonrix.conf"
"$tonrix" backup --quiet --range 5-5 "$work/b.bnk" 2>"$work/file.err" ||
  fail "the backup with midi = auto failed"
grep -qx "$found" "$work/file.err" || fail "midi = auto did not say where: $(cat "$work/file.err")"

stop "$emu_pid"
emu_pid=
wait_until sh -c '! jack_lsp | grep -q Found-Synth' || fail "sixtrak-emu's ports stayed"
"$tonrix" --midi auto backup --quiet --range 0-1 "$work/c.bnk" 2>"$work/none.err"
status=$?
[ $status = 2 ] || fail "with no instrument, --midi auto ended with status $status"
[ "$(cat "$work/none.err")" = "tonrix: no Six-Trak answered on any MIDI port" ] ||
  fail "with no instrument: $(cat "$work/none.err")"
[ -e "$work/c.bnk" ] && fail "a file was written with no instrument"
echo "midi_auto: the probe marks the instrument's ports only; auto finds it, or says none answered"
