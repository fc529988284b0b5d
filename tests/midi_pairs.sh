#!/usr/bin/env bash
# MIDI devices over JACK, where the MIDI library makes a client for each direction of one
# device: on the JACK server running (as .ci/run starts one), else on a private dummy
# server, sixtrak-emu (ports Pair-Synth-PID:in and Pair-Synth-PID-01:out) and a
# sequencer that only sends (jack_midiseq).
# - --list-midi lists each device once, with its directions and ports;
# - its number, its name, either port's name or a part of one all take the whole device:
#   a backup through each of them works;
# - a device that takes no messages is refused at once, exit status 2, no file written;
# - beside a second instrument of the same name (its clients Pair-Synth-PID-02:in and
#   -03:out), one whose own name ends in a number (Rack-PID-07) and a client that names
#   its ports as the ALSA bridge does ("UM-ONE [20] (capture): UM-ONE MIDI 1" and
#   "... (playback) ...", relayed to the second instrument): each is one device both ways
#   that a backup through its number or any of its names reaches, and a name that fits
#   two lists them; a device with no input is refused at once, status 2, by backup,
#   status and restore (which checks what it stored), and restore --no-verify goes
#   through it;
# - --list-midi writes its table on standard output, its notes on standard error;
# - the completion offers the devices' names: for --midi those that take messages, for
#   --keyboard those that send them.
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
# The table on standard output; what could not be looked at (no ALSA here, say) on stderr.
grep -q "not available" "$work/list.out" && fail "--list-midi's notes are in its table: $(cat "$work/list.out")"
[ -e /dev/snd/seq ] || grep -q "^tonrix: ALSA: not available" "$work/list.log" ||
  fail "--list-midi does not say on stderr that ALSA is not there: $(cat "$work/list.log")"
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

# Two instruments of one name (the server numbers the second one's clients -02 and -03),
# one whose own name ends in a number, and a client that names its ports as the ALSA
# bridge does, its interface's port relayed to the second instrument: each is one device
# both ways, and a name that fits several lists them.
emu2_pid= emu3_pid= relay_pid=
trap 'stop "$seq_pid"; stop "$emu2_pid"; stop "$emu3_pid"; stop "$relay_pid"; cleanup' EXIT
# Starts sixtrak-emu on JACK with the arguments given after its log; its pid in $started.
start_another_emu() {
  local log=$1
  shift
  "$emu" --jack "$@" >"$log" 2>&1 &
  started=$!
  wait_until grep -q "ready on JACK" "$log" || fail "sixtrak-emu $* did not come up on JACK"
}
start_another_emu "$work/emu2.log" --synth-memory "$work/emu2.mem" "$synth"
emu2_pid=$started
rack=Rack-$$-07
start_another_emu "$work/emu3.log" --synth-memory "$work/emu3.mem" "$rack"
emu3_pid=$started
bridge=Bridge-$$
"$build/jack-relay" "$bridge" >"$work/relay.log" 2>&1 &
relay_pid=$!
wait_until grep -q ready "$work/relay.log" || fail "the relay did not come up"
jack_connect "$bridge:to synth" "$synth-02:in" && jack_connect "$synth-03:out" "$bridge:from synth" ||
  fail "the relay could not be connected to the second instrument: $(jack_lsp)"

"$tonrix" --list-midi >"$work/list.out" 2>"$work/list.log" || fail "--list-midi failed"
um=$bridge':UM-ONE [20]'
for line in "IO  $synth  (O $synth:in, I $synth-01:out)" \
  "IO  $synth-02  (O $synth-02:in, I $synth-03:out)" \
  "IO  $rack  (O $rack:in, I $rack-01:out)" \
  "IO  $um: UM-ONE MIDI 1  (O $um (playback): UM-ONE MIDI 1, I $um (capture): UM-ONE MIDI 1)"; do
  grep -qF "  JACK  $line" "$work/list.out" || fail "no device '$line' in: $(cat "$work/list.out")"
done
number=$(grep -F "  JACK  IO  $synth-02  " "$work/list.out" | awk '{print $1}')
for choice in "$synth" "$number" "$synth-02" "$synth-03:out" "$rack" "$rack-01:out" "$bridge:UM-ONE"; do
  rm -f "$work/a.bnk"
  "$tonrix" --midi "$choice" backup --quiet --range 0-1 "$work/a.bnk" 2>"$work/backup.log" ||
    fail "--midi $choice: the backup failed: $(cat "$work/backup.log")"
  [ "$(stat -c %s "$work/a.bnk")" = 134 ] || fail "--midi $choice: the backup is not two voices"
  [ -s "$work/backup.log" ] && fail "--midi $choice: the backup said: $(cat "$work/backup.log")"
done
"$tonrix" --midi "pair-synth-$$" backup --quiet --range 0-1 "$work/c.bnk" 2>"$work/refused.log"
status=$?
first=$(grep -F "  JACK  IO  $synth  " "$work/list.out" | awk '{print $1}')
[ $status = 2 ] || fail "--midi pair-synth-$$ fits two devices: status $status, not 2"
grep -qxF "tonrix: MIDI port \"pair-synth-$$\" is ambiguous: it matches $first \"$synth\", $number \"$synth-02\"" \
  "$work/refused.log" || fail "--midi pair-synth-$$ said: $(cat "$work/refused.log")"

# A device with no input (the bridge's "from synth" takes messages and sends none) is
# refused at once, status 2, by the commands that wait for replies (a restore checks what
# it stored), nothing written; a restore --no-verify, which only sends, goes through it.
lib=$work/lib.sqlite
"$tonrix" --library "$lib" --midi "$synth" backup --quiet --range 0-1 "$work/s.bnk" ||
  fail "the backup for the library's snapshot failed"
deaf="$bridge:from synth"
for command in "backup --quiet --range 0-1 $work/d.bnk" "restore --quiet $work/a.bnk" \
  "restore --quiet --verify $work/a.bnk" "status --quiet"; do
  # shellcheck disable=SC2086
  "$tonrix" --library "$lib" --midi "$deaf" $command 2>"$work/deaf.log"
  status=$?
  [ $status = 2 ] || fail "--midi '$deaf' $command: status $status, not 2"
  grep -qxF "tonrix: MIDI port $deaf has no input: no reply of the synthesizer could come in (--list-midi lists the devices and their directions)" \
    "$work/deaf.log" || fail "--midi '$deaf' $command said: $(cat "$work/deaf.log")"
  [ -e "$work/d.bnk" ] && fail "--midi '$deaf': a file was written"
done
"$tonrix" --library "$lib" --midi "$deaf" restore --quiet --no-verify "$work/a.bnk" 2>"$work/deaf.log" ||
  fail "--midi '$deaf' restore failed: $(cat "$work/deaf.log")"

# The completion, with this tonrix on the PATH: for --midi the devices that take messages
# (the synthesizer's link sends through it), for --keyboard those that send them.
mkdir "$work/bin"
ln -s "$tonrix" "$work/bin/tonrix"
offers() {
  PATH="$work/bin:$PATH" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(tonrix "$2" "") COMP_CWORD=2 COMP_LINE="tonrix $2 " COMP_POINT=$((${#2} + 8))
    _tonrix tonrix "" "$2"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' completion "$here/../completion/tonrix" "$1"
}
offered=$(offers --midi)
for name in "$synth" "$synth-02" "$rack" auto emulated none; do
  grep -q " $name " <<<" $offered" || fail "the completion does not offer $name: $offered"
done
grep -q " $only " <<<" $offered" && fail "the completion offers $only, which takes nothing, for --midi"
grep -q ":in \|:out " <<<"$offered" && fail "the completion offers port names: $offered"
offered=$(offers --keyboard)
for name in "$synth" "$only" none; do
  grep -q " $name " <<<" $offered" || fail "the completion does not offer $name for --keyboard: $offered"
done
echo "midi_pairs: one device both ways, by number or any name; a device that takes nothing is refused"
