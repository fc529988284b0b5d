#!/usr/bin/env bash
# The librarian with a real mouse client: build/tonrix in xterm (SGR-Pixels reports) with
# an inner border of 16 pixels, under Xvfb, the pointer driven with xdotool. The source is
# a backup of the emulated instrument's 100 programs; the destination a new bank.
# - The pointer rests on source voice 20, in the lower half of the screen, and clicks
#   there: voice 20 is selected (the border does not put the pointer a row off). A click
#   on destination line 20 copies it into slot 20.
# - The pointer rests on that filled slot, then jumps to source voice 3 and clicks at once:
#   the press acts where it happened (voice 3 selected, slot 20 untouched). A click on
#   destination line 5 copies voice 3 there.
# Checked: the saved destination holds voices 20 and 3 in slots 20 and 5, byte for byte,
# and nothing else; the program's way out to status 0.
#
#   tests/librarian_xterm.sh BUILD_DIR
#
# Skipped (exit 77) only when Xvfb, xterm or xdotool is missing or Xvfb cannot start
# here; with CI=true the test fails instead.
set -u

build=${1:?usage: librarian_xterm.sh BUILD_DIR}
test_name=librarian_xterm
work_name=tonrix-libxterm-XXXXXX
source "$(dirname "$0")/xterm_lib.bash"

cd "$work"
mem=$work/sixtrak.mem
"$bin" --synth-memory "$mem" backup --quiet src.bnk 2>"$work/backup.err" || fail "no source bank"

# 80 x 25 cells of 10 x 20 pixels and an inner border of 16 pixels.
border=16
xterm_at=+100+100
start_tonrix_xterm

move_to() { xdotool mousemove --window "$wid" "$(cell_x "$1")" "$(cell_y "$2")"; }

xdotool windowfocus --sync "$wid"
mark=$(screen_mark)
xdotool key Down Down Down Down Down Return  # Librarian
xdotool type src.bnk
xdotool key Return
xdotool type new.bnk
xdotool key Return
wait_until screen_shows "new.bnk" "$mark" || fail "the librarian did not open both banks"
sleep 0.3

# Source voice v stands on screen row v + 1; destination slot d on row d + 1 at column 41.
move_to 5 21
sleep 0.3  # the hand rests on voice 20
xdotool click 1
sleep 0.3
move_to 45 21
sleep 0.3
xdotool click 1  # copies into slot 20
sleep 0.3
move_to 46 21
sleep 0.5  # resting on the filled slot
xdotool mousemove --window "$wid" "$(cell_x 5)" "$(cell_y 4)" click 1  # voice 3, at once
sleep 0.3
move_to 45 6
sleep 0.3
xdotool click 1  # copies into slot 5
sleep 0.3

# LIBRARY MENU, Save Patches, slots 0 to 99.
mark=$(screen_mark)
xdotool key Escape
wait_until screen_shows "LIBRARY MENU" "$mark" || fail "no LIBRARY MENU"
xdotool key Return
sleep 0.3
xdotool type 00
xdotool key Return
xdotool type 99
xdotool key Return
wait_until test -s new.bnk || fail "Save Patches wrote nothing"
sleep 0.3

record() { dd if="$1" bs=1 skip=$((6 + 64 * $2)) count=64 2>/dev/null | od -An -tx1 | tr -d ' \n'; }
zero=$(head -c 64 /dev/zero | od -An -tx1 | tr -d ' \n')
[ "$(record new.bnk 20)" = "$(record src.bnk 20)" ] ||
    fail "slot 20 does not hold voice 20 (the border put the pointer a row off, or the slot was blanked)"
[ "$(record new.bnk 5)" = "$(record src.bnk 3)" ] ||
    fail "slot 5 does not hold voice 3 (the press did not act where it happened)"
for d in $(seq 0 99); do
    [ "$d" = 5 ] || [ "$d" = 20 ] && continue
    [ "$(record new.bnk "$d")" = "$zero" ] || fail "slot $d was touched"
done

mark=$(screen_mark)
xdotool key Escape
wait_until screen_shows "really want to quit" "$mark" || fail "no quit question"
xdotool key y
wait_until test -s "$work/exit" || fail "the program did not end"
[ "$(cat "$work/exit")" = 0 ] || fail "the program ended with status $(cat "$work/exit")"
echo "PASS: with a border of $border pixels, voice 20 copied from the lower half; a press right after a move acted where it happened"
