#!/usr/bin/env bash
# MIDI devices over JACK, where the MIDI library makes a client for each direction of one
# device: on the JACK server running (as .ci/run starts one), else on a private dummy
# server, sixtrak-emu (ports Pair-Synth-PID:in and Pair-Synth-PID-01:out) and a
# sequencer that only sends (jack_midiseq).
# - --list-midi lists each device once, with its directions and ports;
# - its number, its name, either port's name or a part of one all take the whole device:
#   a backup through each of them works;
# - a device that takes no messages is refused at once, exit status 2, no file written;
# - the completion offers the devices' names.
#
# usage: midi_pairs.sh BUILD_DIR
# Skipped only when jackd cannot run here; with CI=true it fails instead.
set -u
build=${1:?usage: midi_pairs.sh BUILD_DIR}
build=$(cd "$build" && pwd)
tonrix=$build/tonrix
emu=$build/sixtrak-emu
here=$(cd "$(dirname "$0")" && pwd)

work_name=tonrix-pairs-XXXXXX
source "$here/jack_lib.bash"
seq_pid=
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null; }
trap 'stop "$seq_pid"; cleanup' EXIT
wait_until() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

command -v jack_midiseq >/dev/null || skip "jack_midiseq is not installed (Debian package jackd2)"
server_up || start_private_jack "tonrix-pairs-$$"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state

# Names of this run's own, so that other clients of a shared server cannot match them.
synth=Pair-Synth-$$ only=Seq-Only-$$
start_emu --synth-memory "$work/emu.mem" "$synth"
jack_midiseq "$only" 48000 0 60 100 >/dev/null 2>&1 &
seq_pid=$!
wait_until sh -c "jack_lsp | grep -q '^$only:'" || fail "the sequencer did not come up"

"$tonrix" --list-midi >"$work/list.out" 2>"$work/list.log" || fail "--list-midi failed"
device() { grep -E "^ *[0-9]+  JACK  $1  $2(  |\$)" "$work/list.out"; }
[ "$(grep -c "$synth" "$work/list.out")" = 1 ] ||
  fail "the instrument is not listed once: $(cat "$work/list.out")"
device IO "$synth" | grep -q "(O $synth:in, I $synth-01:out)" ||
  fail "the instrument is not one device both ways: $(cat "$work/list.out")"
device "I " "$only" >/dev/null || fail "the sequencer is not a device to hear: $(cat "$work/list.out")"
number=$(device IO "$synth" | awk '{print $1}')
seq_number=$(device "I " "$only" | awk '{print $1}')

for choice in "$number" "$synth" "$synth:in" "$synth-01:out" "pair-synth-$$"; do
  rm -f "$work/a.bnk"
  "$tonrix" --midi "$choice" backup --quiet --range 0-1 "$work/a.bnk" 2>"$work/backup.log" ||
    fail "--midi $choice: the backup failed: $(cat "$work/backup.log")"
  [ "$(stat -c %s "$work/a.bnk")" = 134 ] || fail "--midi $choice: the backup is not two voices"
  [ -s "$work/backup.log" ] && fail "--midi $choice: the backup said: $(cat "$work/backup.log")"
done

for choice in "$seq_number" "$only"; do
  for command in "backup --quiet --range 0-1 $work/b.bnk" "restore --quiet $work/a.bnk"; do
    # shellcheck disable=SC2086
    "$tonrix" --midi "$choice" $command 2>"$work/refused.log"
    status=$?
    [ $status = 2 ] || fail "--midi $choice $command: status $status, not 2"
    grep -qx "tonrix: MIDI port $choice has no output: nothing could reach the synthesizer .*" \
      "$work/refused.log" || fail "--midi $choice $command said: $(cat "$work/refused.log")"
    [ -e "$work/b.bnk" ] && fail "--midi $choice: a file was written"
  done
done

# The completion, with this tonrix on the PATH.
mkdir "$work/bin"
ln -s "$tonrix" "$work/bin/tonrix"
offered=$(PATH="$work/bin:$PATH" bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  COMP_WORDS=(tonrix --midi "") COMP_CWORD=2 COMP_LINE="tonrix --midi " COMP_POINT=14
  _tonrix tonrix "" --midi
  printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' completion "$here/../completion/tonrix")
for name in "$synth" "$only" auto emulated none; do
  grep -q " $name " <<<" $offered" || fail "the completion does not offer $name: $offered"
done
grep -q ":in \|:out " <<<"$offered" && fail "the completion offers port names: $offered"
echo "midi_pairs: one device both ways, by number or any name; a device that takes nothing is refused"
