#!/usr/bin/env bash
# The pixel mouse in a real client: build/tonrix in xterm (SGR-Pixels reports) under Xvfb,
# the pointer driven with xdotool, on the emulated instrument with a memory file of its
# own. In Edit Synth, on voice 7:
# - Cutoff, on the top row of values, is dragged up slowly until the pointer has left the
#   window above it; it rests there and is let go there. The value steps on, a step or
#   two at a time, to 127. Esc, the hand still above the window, brings the EDIT MENU:
#   the release there ended the drag. Save Patch stores the voice back into program 7.
# - The voice again; the hand rests on Resonance, whose name shows, and the wheel steps it.
# - The hand comes back down to the value, clicks it and then presses
#   the right button without moving: the right press comes where the program left its
#   pointer after the click, not where the hand is, and ends the editing loop.
# Checked: the controllers that reached the instrument (its message log), the program in
# its memory file, and the program's way out to status 0.
#
#   tests/mouse_xterm.sh BUILD_DIR
#
# Skipped (exit 77) only when Xvfb, xterm or xdotool is missing or Xvfb cannot start
# here; with CI=true the test fails instead.
set -u

build=${1:?usage: mouse_xterm.sh BUILD_DIR}
voice=7
cutoff_cc=15  # controller 21, in hex as the log writes it

test_name=mouse_xterm
work_name=tonrix-xterm-XXXXXX
source "$(dirname "$0")/xterm_lib.bash"

log=$work/instrument.log
mem=$work/sixtrak.mem
fail_more() {
    [ -f "$log" ] && { echo "--- the instrument's last messages"; uniq "$log" | tail -n 20; }
}

# The number of lines of the instrument's log that match extended regular expression $1.
log_count() { grep -Ec -- "$1" "$log" 2>/dev/null; }
log_grows() { [ "$(log_count "$1")" -gt "$2" ]; }

# 80 x 25 cells of 10 x 20 pixels, at (100, 200) on the screen: room above the window.
cd "$work"
TONRIX_SIXTRAK_LOG=$log start_tonrix_xterm

move() { xdotool mousemove --window "$wid" "$1" "$2"; }

# Program 7's Cutoff from the memory file: stream bits 55 to 61 of its nibbles.
cutoff_of() {
    read -r n13 n14 n15 < <(od -An -tu1 -j $((voice * 32 + 13)) -N3 "$1")
    echo $(((n13 >> 3) | (n14 << 1) | ((n15 & 3) << 5)))
}
start=$(cutoff_of "$mem")
cp "$mem" "$work/before.mem"

# No window manager: the keys go where the focus is put.
xdotool windowfocus --sync "$wid"
move 400 250
xdotool key Down Down Return
xdotool type "0$voice"
xdotool key Return
wait_until log_grows "^C0 0$voice applied" 0 || fail "Edit Synth did not fetch voice $voice"

# Cutoff's value stands at screen row 4, columns 50 to 52.
x=$(cell_x 51)
y=$(cell_y 4)
move "$x" "$y"
xdotool mousedown 1
wait_until log_grows "^B0 $cutoff_cc " 0 || fail "the drag did not start"
for py in $(seq $((y - 4)) -4 -60); do  # about 10 cells a second, to 3 rows above the window
    move "$x" "$py"
    sleep 0.02
done
wait_until log_grows "^B0 $cutoff_cc 7F " 0 || fail "resting above the window, Cutoff did not reach 127"
xdotool mouseup 1
# The hand stays above the window. Esc ends the editing loop, but only once the drag is
# over: the EDIT MENU shows that the release there was taken.
mark=$(screen_mark)
xdotool key Escape
wait_until screen_shows "EDIT MENU" "$mark" || fail "the release above the window did not end the drag"
xdotool key Return  # Save Patch
xdotool key Return  # into the voice offered
wait_until log_grows "^F0 01 05 0$voice " 0 || fail "Save Patch stored nothing"

# The controllers: Cutoff only went up, a step or two at a time (the hand moving on beyond
# the edge adds its own to the clock's), up to 127, and stayed there.
values=$(grep -E "^B0 $cutoff_cc [0-9A-F]{2} applied" "$log" | while read -r _ _ v _; do
    echo $((16#$v))
done)
prev=$start
for v in $values; do
    [ "$v" -ge "$prev" ] || fail "Cutoff went down from $prev to $v"
    [ $((v - prev)) -le 2 ] || fail "Cutoff jumped from $prev to $v"
    prev=$v
done
[ "$prev" -eq 127 ] || fail "the last Cutoff sent was $prev"

# The program stored: Cutoff 127, everything else as it was.
[ "$(cutoff_of "$mem")" -eq 127 ] || fail "program $voice was stored with Cutoff $(cutoff_of "$mem")"
changed=$(cmp -l "$work/before.mem" "$mem" | awk '{print $1 - 1}' | tr '\n' ' ')
for offset in $changed; do
    nibble=$((offset - voice * 32))
    [ "$nibble" -ge 13 ] && [ "$nibble" -le 15 ] || fail "memory byte $offset changed too"
done

# The voice prompt again, and the editing loop on the stored voice.
n=$(log_count "^C0 0$voice applied")
xdotool type "0$voice"
xdotool key Return
wait_until log_grows "^C0 0$voice applied" "$n" || fail "no voice prompt after Save Patch"

# The hand rests on Resonance's value (screen row 4, columns 55 and 56) with no button
# held: its name shows on the name line. The wheel steps it there, a step a click.
mark=$(screen_mark)
move "$(cell_x 55)" "$(cell_y 4)"
wait_until screen_shows "Filt Resonance" "$mark" || fail "resting on a value did not show its name"
reso_of() {
    read -r n15 n16 < <(od -An -tu1 -j $((voice * 32 + 15)) -N2 "$1")
    echo $((((n15 >> 2) & 3) | ((n16 & 15) << 2)))
}
reso=$(reso_of "$mem")
if [ "$reso" -lt 32 ]; then wheel="4 4 5" want=$((reso + 1)); else wheel="5 5 4" want=$((reso - 1)); fi
n=$(log_count "^B0 16 ")
for b in $wheel; do
    xdotool click "$b"
    sleep 0.05
done
wait_until log_grows "^B0 16 " $((n + 2)) || fail "the wheel did not step Resonance"
last=$(grep -E "^B0 16 [0-9A-F]{2} applied" "$log" | tail -n 1 | cut -d' ' -f3)
[ $((16#$last)) -eq $((want << 1)) ] || fail "the wheel left Resonance at $((16#$last >> 1)), not $want"

# The hand comes back down to the value; a click on it, then the right button where the
# hand is: after the click the program left its pointer one cell up and left of the value.
for py in $(seq -60 4 "$y"); do
    move "$x" "$py"
    sleep 0.02
done
n=$(log_count "^B0 $cutoff_cc ")
xdotool mousedown 1
wait_until log_grows "^B0 $cutoff_cc " "$n" || fail "the click on the value was not taken"
xdotool mouseup 1
sleep 0.3  # the hand rests a moment between the clicks
mark=$(screen_mark)
xdotool click 3
wait_until screen_shows "EDIT MENU" "$mark" ||
    fail "no EDIT MENU: the right click did not end the editing loop"

# Out: Quit Edit, which asks first (the wheel and the click changed the voice), then the
# quit question.
mark=$(screen_mark)
xdotool key Down Down Down Down Down Return
wait_until screen_shows "has changes that are not stored" "$mark" || fail "Quit Edit did not ask"
mark=$(screen_mark)
xdotool key y Escape
wait_until screen_shows "really want to quit" "$mark" || fail "no quit question"
xdotool key y
wait_until test -s "$work/exit" || fail "the program did not end"
[ "$(cat "$work/exit")" = 0 ] || fail "the program ended with status $(cat "$work/exit")"
echo "PASS: Cutoff $start to 127 beyond the window's top edge, released there; hover named Resonance, the wheel stepped it $reso to $want; right click ended the loop"
