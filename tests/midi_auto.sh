#!/usr/bin/env bash
# Finding the instrument by itself, over JACK: on a private dummy server, sixtrak-emu on
# ports of its own and a silent port beside it (jack_midi_dump, which answers nothing).
# - --list-midi --probe marks the instrument (one device, both ways) and not the silent one;
# - --midi auto (and midi = auto in the settings file) says where it found the
#   instrument and backs two voices up through it; under --quiet it says nothing;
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

work_name=tonrix-auto-XXXXXX
source "$(dirname "$0")/jack_lib.bash"
dump_pid=
trap 'stop "$dump_pid"; cleanup' EXIT
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null; }
# Waits (up to 10 s) until the command "$@" succeeds.
wait_until() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

command -v jack_midi_dump >/dev/null || skip "jack_midi_dump is not installed (Debian package jackd2)"
# A server of our own, so that no other instrument on this machine can answer.
start_private_jack "tonrix-auto-$$"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state

jack_midi_dump >/dev/null 2>&1 &
dump_pid=$!
start_emu --synth-memory "$work/emu.mem" Found-Synth
wait_until sh -c 'jack_lsp | grep -q midi-monitor' || fail "the silent port did not come up"

"$tonrix" --list-midi --probe >"$work/list.out" 2>"$work/list.log" || fail "--list-midi --probe failed"
marked=$(grep -c "(a Six-Trak answers)" "$work/list.out")
[ "$marked" = 1 ] || fail "--probe marked $marked devices, not the instrument: $(cat "$work/list.out")"
grep "(a Six-Trak answers)" "$work/list.out" | grep -q "  IO  Found-Synth  " ||
  fail "--probe marked a device that is not the instrument: $(cat "$work/list.out")"
grep -q "  O   midi-monitor  (O midi-monitor:input)$" "$work/list.out" ||
  fail "the silent port is not listed plainly: $(cat "$work/list.out")"

found="tonrix: Six-Trak found on Found-Synth[-0-9]*:in / Found-Synth[-0-9]*:out"
"$tonrix" --midi auto backup --range 0-1 "$work/a.bnk" 2>"$work/auto.log" ||
  fail "the backup through --midi auto failed"
grep -qx "$found" "$work/auto.log" || fail "--midi auto did not say where: $(cat "$work/auto.log")"
[ "$(head -c 6 "$work/a.bnk")" = "$(printf ' 0\n 1\n')" ] && [ "$(stat -c %s "$work/a.bnk")" = 134 ] ||
  fail "the backup through --midi auto is not two voices"

mkdir -p "$XDG_CONFIG_HOME/tonrix"
echo "midi = auto" >"$XDG_CONFIG_HOME/tonrix/tonrix.conf"
"$tonrix" backup --range 5-5 "$work/b.bnk" 2>"$work/file.log" ||
  fail "the backup with midi = auto failed"
grep -qx "$found" "$work/file.log" || fail "midi = auto did not say where: $(cat "$work/file.log")"
# Under --quiet a run that succeeds says nothing at all (cron mails any output).
"$tonrix" backup --quiet --range 5-5 "$work/q.bnk" >"$work/quiet.log" 2>&1 ||
  fail "the quiet backup with midi = auto failed"
[ -s "$work/quiet.log" ] && fail "--quiet still said: $(cat "$work/quiet.log")"

stop "$emu_pid"
emu_pid=
wait_until sh -c '! jack_lsp | grep -q Found-Synth' || fail "sixtrak-emu's ports stayed"
"$tonrix" --midi auto backup --quiet --range 0-1 "$work/c.bnk" 2>"$work/none.log"
status=$?
[ $status = 2 ] || fail "with no instrument, --midi auto ended with status $status"
[ "$(cat "$work/none.log")" = "tonrix: no Six-Trak answered on any MIDI port" ] ||
  fail "with no instrument: $(cat "$work/none.log")"
[ -e "$work/c.bnk" ] && fail "a file was written with no instrument"
echo "midi_auto: the probe marks the instrument's ports only; auto finds it, or says none answered"
