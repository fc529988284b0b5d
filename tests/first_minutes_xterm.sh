#!/usr/bin/env bash
# What a newcomer meets first, with a real mouse client: build/tonrix in xterm (SGR-Pixels
# reports) under Xvfb, the pointer driven with xdotool.
# - A click on "Edit Synth" in the MAIN MENU runs it; F1 shows the editor's help window.
# - The wheel changes a value; a click on Quit Edit in the EDIT MENU asks first, and N
#   gives the menu back; Save Patch says where the voice went; Esc at the voice prompt
#   that follows goes on editing, and Quit Edit then leaves without a question.
# - In the librarian, a click on a destination slot with nothing selected shows it
#   "(blank)", and Ctrl-Z takes the blank back: the saved slot is one never filled. The
#   main menu then says what was written where.
# Checked besides: the program's way out to status 0.
#
#   tests/first_minutes_xterm.sh BUILD_DIR
#
# Skipped (exit 77) only when Xvfb, xterm or xdotool is missing or Xvfb cannot start
# here; with CI=true the test fails instead.
set -u

build=${1:?usage: first_minutes_xterm.sh BUILD_DIR}
test_name=first_minutes_xterm
work_name=tonrix-firstxterm-XXXXXX
source "$(dirname "$0")/xterm_lib.bash"

cd "$work"
mem=$work/sixtrak.mem
"$bin" --synth-memory "$mem" backup --quiet src.bnk 2>"$work/backup.err" || fail "no source bank"

border=16
xterm_at=+100+100
start_tonrix_xterm

click_cell() {
    xdotool mousemove --window "$wid" "$(cell_x "$1")" "$(cell_y "$2")"
    sleep 0.2
    xdotool click "${3:-1}"
}
xdotool windowfocus --sync "$wid"

# The MAIN MENU's items stand on screen rows 13 to 19, columns 33 to 46.
mark=$(screen_mark)
click_cell 38 15  # Edit Synth
wait_until screen_shows "Enter the number of the voice to be edited" "$mark" ||
    fail "a click on Edit Synth did not run it"
xdotool type 05
mark=$(screen_mark)
xdotool key Return
wait_until screen_shows "Mouse left to edit" "$mark" || fail "no front panel"
sleep 0.3
mark=$(screen_mark)
xdotool key F1
wait_until screen_shows "Edit Synth: keys and mouse" "$mark" || fail "F1 showed no help"
xdotool key x
sleep 0.3

# The wheel over Resonance's value (screen row 4, columns 55 and 56) changes the voice.
xdotool mousemove --window "$wid" "$(cell_x 55)" "$(cell_y 4)"
sleep 0.3
for _ in 1 2; do
    xdotool click 5
    sleep 0.05
done
sleep 0.3
mark=$(screen_mark)
click_cell 55 4 3
wait_until screen_shows "EDIT MENU" "$mark" || fail "no EDIT MENU"
# The EDIT MENU's items stand on rows 2 to 7 from column 3: Quit Edit is the last.
mark=$(screen_mark)
click_cell 6 7
wait_until screen_shows "has changes that are not stored. Leave it? (Y/N)" "$mark" ||
    fail "Quit Edit on the changed voice did not ask"
mark=$(screen_mark)
xdotool key n
wait_until screen_shows "EDIT MENU" "$mark" || fail "N did not give the EDIT MENU back"
mark=$(screen_mark)
xdotool key Return  # Save Patch
sleep 0.3
xdotool key Return  # into the voice offered
wait_until screen_shows "is stored in the synth. On disk: Save Synth, or tonrix backup" "$mark" ||
    fail "Save Patch did not say where the voice went"
sleep 0.3
xdotool key Escape  # at the voice prompt: editing goes on
sleep 0.3
mark=$(screen_mark)
click_cell 40 12 3
wait_until screen_shows "EDIT MENU" "$mark" || fail "Esc at the voice prompt did not go on editing"
mark=$(screen_mark)
click_cell 6 7  # Quit Edit: the voice is stored, nothing is asked
wait_until screen_shows "MAIN MENU" "$mark" || fail "Quit Edit on the stored voice did not leave"
grep -aqF "has changes" <(tail -c +$((mark + 1)) "$screen_log") && fail "Quit Edit asked again"

# The librarian, from a click on its item (row 18).
mark=$(screen_mark)
click_cell 38 18
sleep 0.3
xdotool type src.bnk
xdotool key Return
sleep 0.2
xdotool type new.bnk
xdotool key Return
wait_until screen_shows "F1 help" "$mark" || fail "the librarian did not open both banks"
sleep 0.3
mark=$(screen_mark)
click_cell 45 3  # slot 2, nothing selected: blanked
# The pointer's cell stands over its first character: the rest shows it.
wait_until screen_shows "blank)" "$mark" || fail "the blanked slot was not drawn as (blank)"
xdotool mousemove --window "$wid" "$(cell_x 40)" "$(cell_y 12)"  # between the panes
sleep 0.3
xdotool key ctrl+z
sleep 0.3
mark=$(screen_mark)
xdotool key Escape
wait_until screen_shows "LIBRARY MENU" "$mark" || fail "no LIBRARY MENU"
xdotool key Return
sleep 0.3
xdotool type 00
xdotool key Return
xdotool type 99
mark=$(screen_mark)
xdotool key Return
wait_until test -s new.bnk || fail "Save Patches wrote nothing"
wait_until screen_shows "Slots 0 to 99 were written to new.bnk" "$mark" ||
    fail "the main menu did not say what was written"
record2=$(dd if=new.bnk bs=1 skip=$((6 + 64 * 2)) count=64 2>/dev/null | od -An -tx1 | tr -d ' \n')
[ "$record2" = "$(head -c 64 /dev/zero | od -An -tx1 | tr -d ' \n')" ] ||
    fail "Ctrl-Z did not take the blank of slot 2 back"

mark=$(screen_mark)
xdotool key Escape
wait_until screen_shows "really want to quit" "$mark" || fail "no quit question"
xdotool key y
wait_until test -s "$work/exit" || fail "the program did not end"
[ "$(cat "$work/exit")" = 0 ] || fail "the program ended with status $(cat "$work/exit")"
echo "PASS: menu clicks, F1, the question before a changed voice goes, Save Patch's word, Esc at the voice prompt, the librarian's (blank) and Ctrl-Z, the word after a save"
