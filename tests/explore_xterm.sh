#!/usr/bin/env bash
# Exploring with a real mouse: build/tonrix in xterm (SGR-Pixels reports) under Xvfb, the
# pointer driven with xdotool, on the emulated instrument with a memory file of its own.
# - Edit Synth on voice 7: v opens the variations screen and the first variation is heard
#   (its Note On reaches the instrument, which logs it as ignored where it has no sound); a click on variation 4's row hears it; Enter
#   takes it, and the voice shown is the one the instrument plays.
# - Edit Disk on a bank of voices 0 and 1 (backed up from the instrument first): m, voice
#   1, and the marker of the morph line is dragged with the left button from one end to
#   the other; every step reaches the instrument as control changes, and at the end it
#   plays voice 1's values; Enter takes them.
# Checked: the instrument's message log, the screen (xterm's log of it), the way out.
#
#   tests/explore_xterm.sh BUILD_DIR
#
# Skipped (exit 77) only when Xvfb, xterm or xdotool is missing or Xvfb cannot start
# here; with CI=true the test fails instead.
set -u

build=${1:?usage: explore_xterm.sh BUILD_DIR}
test_name=explore_xterm
work_name=tonrix-explore-XXXXXX
source "$(dirname "$0")/xterm_lib.bash"

log=$work/instrument.log
mem=$work/sixtrak.mem
fail_more() {
    [ -f "$log" ] && { echo "--- the instrument's last messages"; uniq "$log" | tail -n 20; }
}
log_count() { grep -Ec -- "$1" "$log" 2>/dev/null; }
log_grows() { [ "$(log_count "$1")" -gt "$2" ]; }

cd "$work"
# Two voices that differ, from the emulated instrument's own programs 0 and 1, made
# differ for sure by a wild variation of voice 0 in slot 1.
"$bin" --synth-memory "$mem" --library none backup --range 0-0 --quiet one.bnk ||
    fail "no backup to start from"
"$bin" --library none vary --seed 3 --count 2 --amount wild one.bnk:0 bank.bnk ||
    fail "no bank of two voices"

TONRIX_SIXTRAK_LOG=$log start_tonrix_xterm --library none
move() { xdotool mousemove --window "$wid" "$1" "$2"; }
xdotool windowfocus --sync "$wid"
move 400 250

# Edit Synth, voice 7.
xdotool key Down Down Return
xdotool type "07"
xdotool key Return
wait_until log_grows "^C0 07 applied" 0 || fail "Edit Synth did not fetch voice 7"
notes=$(log_count "^90 3C 64 ")
mark=$(screen_mark)
xdotool type v
wait_until screen_shows "Variations" "$mark" || fail "v did not open the variations screen"
wait_until log_grows "^90 3C 64 " "$notes" || fail "the first variation was not heard"
# Variation 4's row of the first band: screen row 7.
notes=$(log_count "^90 3C 64 ")
move "$(cell_x 20)" "$(cell_y 7)"
xdotool click 1
wait_until log_grows "^90 3C 64 " "$notes" || fail "a click on variation 4 was not heard"
xdotool key Return  # takes it: the EDIT MENU below shows the editor is back

# Out of Edit Synth (it asks: the voice changed), into Edit Disk on the bank.
mark=$(screen_mark)
xdotool key Escape
wait_until screen_shows "EDIT MENU" "$mark" || fail "no EDIT MENU"
mark=$(screen_mark)
xdotool key Down Down Down Down Down Return
wait_until screen_shows "has changes that are not stored" "$mark" || fail "Quit Edit did not ask"
mark=$(screen_mark)
xdotool key y Down Down Down Return  # back in the main menu: Edit Disk
wait_until screen_shows "name of the source file" "$mark" || fail "no Edit Disk after Edit Synth"
mark=$(screen_mark)
xdotool type bank.bnk
xdotool key Return Return
wait_until screen_shows "contents are" "$mark" || fail "Edit Disk did not list voice 0"

# m, voice 1: the morph line on the listing's key rows (screen row 21, its first cell at
# column 4). The marker is dragged from its start to its end.
mark=$(screen_mark)
xdotool type m
wait_until screen_shows "morph to" "$mark" || fail "m asked for no voice"
mark=$(screen_mark)
xdotool type 1
xdotool key Return
wait_until screen_shows "of 32" "$mark" || fail "no morph line"
ccs=$(log_count "^B0 ")
y=$(cell_y 21)
move "$(cell_x 4)" "$y"
xdotool mousedown 1
for c in $(seq 4 37); do
    move "$(cell_x "$c")" "$y"
    sleep 0.02
done
# At the end the instrument plays voice 1: its Cutoff (controller 21) came last.
cutoff=$("$bin" --library none list --values bank.bnk | awk -F'\t' '$1 ~ /^1 / {print $21}')
[ -n "$cutoff" ] || fail "no Cutoff of voice 1"
want=$(printf '%02X' "$cutoff")
last_cutoff() { grep -E "^B0 15 [0-9A-F]{2} applied" "$log" | tail -n 1 | cut -d' ' -f3; }
at_end() { [ "$(last_cutoff)" = "$want" ]; }
wait_until at_end || fail "the drag left Cutoff at $(last_cutoff), not voice 1's $want"
xdotool mouseup 1
steps=$(($(log_count "^B0 ") - ccs))
[ "$steps" -ge 20 ] || fail "the drag sent only $steps control changes"
xdotool key Return  # takes it: the EDIT MENU below shows the editor is back

# Out: Quit Edit (it asks), then the quit question.
mark=$(screen_mark)
xdotool key Escape
wait_until screen_shows "EDIT MENU" "$mark" || fail "no EDIT MENU in Edit Disk"
mark=$(screen_mark)
xdotool key Down Down Down Down Down Return
wait_until screen_shows "has changes that are not stored" "$mark" || fail "Quit Edit did not ask"
mark=$(screen_mark)
xdotool key y Escape
wait_until screen_shows "really want to quit" "$mark" || fail "no quit question"
xdotool key y
wait_until test -s "$work/exit" || fail "the program did not end"
[ "$(cat "$work/exit")" = 0 ] || fail "the program ended with status $(cat "$work/exit")"
echo "PASS: variations heard from a key and a click, one taken; the morph line dragged end to end ($steps control changes), its voice taken"
