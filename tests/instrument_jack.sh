#!/usr/bin/env bash
# The instrument as it really is, over a real port: sixtrak-emu on a private JACK dummy
# server, misbehaving through its test switches, and tonrix's commands against it.
# - --list-midi --probe says how long the instrument took to answer;
# - a reply later than --reply-timeout is no reply; a longer time-out takes it;
# - restore checks what it stored and stores again what was lost; --pace auto finds the
#   pause an instrument busy with its stores needs; --no-verify does not see the loss;
# - capture records the panel's dumps (SIGUSR2) whole, and send gives them back.
#
# usage: instrument_jack.sh BUILD_DIR
# Skipped only when jackd cannot run here; with CI=true it fails instead.
set -u
build=${1:?usage: instrument_jack.sh BUILD_DIR}
build=$(cd "$build" && pwd)
tonrix=$build/tonrix
emu=$build/sixtrak-emu

work_name=tonrix-instrument-XXXXXX
source "$(dirname "$0")/jack_lib.bash"

start_private_jack "tonrix-instrument-$$"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data

# Ends the emulator under way as users end it, and starts another with the switches $1.
restart_emu() {
  if [ -n "$emu_pid" ]; then
    kill "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null
    emu_pid=
  fi
  start_emu -v --switches "$1" --synth-memory "$work/emu.mem" Real-Six
}
# Program n of the emulator's memory file, as hex.
program() { od -An -tx1 -v -j $(($1 * 32)) -N 32 "$work/emu.mem" | tr -d ' \n'; }
voice_of() { od -An -tx1 -v -j $((6 + $2 * 64 + 32)) -N 32 "$1" | tr -d ' \n\r' | sed 's/4\(.\)/0\1/g'; }
tx() { "$tonrix" --midi Real-Six --library "$work/library.sqlite" "$@"; }

# The probe times the answer of an instrument that answers 120 ms late.
restart_emu slow=120
"$tonrix" --list-midi --probe >"$work/list.out" 2>&1 || fail "--list-midi --probe failed"
line=$(grep "(a Six-Trak answers)" "$work/list.out") || fail "the probe found nothing: $(cat "$work/list.out")"
ms=$(sed -n 's/.*(a Six-Trak answers)  in \([0-9]*\) ms$/\1/p' <<<"$line")
[ -n "$ms" ] && [ "$ms" -ge 120 ] && [ "$ms" -lt 400 ] || fail "the probe's time is not the instrument's: $line"

# 250 ms late: no reply within the default 180 ms; within 400 ms.
restart_emu slow=250
tx backup --range 3-3 "$work/late.bnk" 2>"$work/late.log" && fail "a reply 250 ms late was taken within 180 ms"
grep -q "no reply from the synth for voice 3" "$work/late.log" || fail "late: $(cat "$work/late.log")"
tx --reply-timeout 400 backup --range 3-3 "$work/late.bnk" 2>"$work/late.log" ||
  fail "a reply 250 ms late was not taken within 400 ms: $(cat "$work/late.log")"

# A bank of programs 0 to 4 changed, to restore.
restart_emu ""
tx backup --range 0-4 "$work/orig.bnk" 2>"$work/b.log" || fail "backup failed: $(cat "$work/b.log")"
tr 'ABCDEFGHIJKLMNO' 'BCDEFGHIJKLMNOA' <"$work/orig.bnk" | head -c 6 >"$work/new.bnk"
tail -c +7 "$work/orig.bnk" | tr '@ABCDEFGHIJKLMNO' 'ABCDEFGHIJKLMNO@' >>"$work/new.bnk"

# Stores lost: a second store holds them; without the check the loss goes unseen.
restart_emu drop-store=2
tx restore --no-verify "$work/new.bnk" 2>"$work/r.log" || fail "--no-verify failed: $(cat "$work/r.log")"
[ "$(program 2)" = "$(voice_of "$work/new.bnk" 2)" ] && fail "the dropped store was kept after all"
restart_emu drop-store=3
tx restore "$work/new.bnk" 2>"$work/r.log" || fail "the checked restore failed: $(cat "$work/r.log")"
for n in 0 1 2 3 4; do
  [ "$(program $n)" = "$(voice_of "$work/new.bnk" $n)" ] || fail "program $n does not hold what was restored"
done
restart_emu stuck=1
tx restore "$work/orig.bnk" 2>"$work/r.log" && fail "a program that takes no store was not said"
grep -q "programs differ, stored twice: 1$" "$work/r.log" || fail "stuck: $(cat "$work/r.log")"

# An instrument busy 60 ms with each store: --pace auto finds the pause.
restart_emu store-gap=60
tx --pace auto restore "$work/orig.bnk" 2>"$work/r.log" || fail "--pace auto failed: $(cat "$work/r.log")"
grep -q "^tonrix: pace auto: a pause of [0-9]* ms held$" "$work/r.log" || fail "auto: $(cat "$work/r.log")"
for n in 0 1 2 3 4; do
  [ "$(program $n)" = "$(voice_of "$work/orig.bnk" $n)" ] || fail "program $n did not hold with --pace auto"
done

# The panel's dumps, captured whole; sent back as they are.
restart_emu ""
tx capture --idle 2 "$work/panel.syx" 2>"$work/c.log" &
capture_pid=$!
for _ in $(seq 100); do grep -q "program dump request\|enable" "$work/emu.log" && break; sleep 0.1; done
sleep 0.5
kill -USR2 "$emu_pid"
wait "$capture_pid" || fail "capture failed: $(cat "$work/c.log")"
grep -qx "tonrix: 101 messages, 3960 bytes into $work/panel.syx" "$work/c.log" || fail "capture: $(cat "$work/c.log")"
[ "$(head -c 37 "$work/panel.syx" | od -An -tx1 | tr -d ' \n' | cut -c1-8)" = f0010500 ] ||
  fail "the capture does not begin with program 0's dump"
restart_emu ""
tx send "$work/panel.syx" 2>"$work/s.log" || fail "send failed: $(cat "$work/s.log")"
[ "$(grep -c 'program data for [0-9]*: applied' "$work/emu.log")" = 100 ] ||
  fail "the instrument did not store the 100 programs sent"
grep -q "system exclusive, 260 bytes: ignored" "$work/emu.log" || fail "the sequences were not sent"

echo "instrument_jack: probe time, reply time-out, checked restore, pace auto, capture and send on a real port"
