#!/usr/bin/env bash
# The command line's progress bar on real terminals of 40 and 80 columns (tmux): while a
# paced restore runs, the bar stays on one line that fits the width and is redrawn in
# place; its time left shows only once the run has lasted long enough to know it; at the
# end the line is cleared and nothing of the bar is left on the terminal.
#
# usage: progress_tmux.sh BUILD_DIR
set -u
build=${1:?usage: progress_tmux.sh BUILD_DIR}
tonrix=$(cd "$build" && pwd)/tonrix
command -v tmux >/dev/null || { echo "progress: tmux is not installed"; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-progress-XXXXXX")
sock=$dir/tmux.sock
unset TMUX
tmx() { tmux -S "$sock" "$@"; }
trap 'tmx kill-server >/dev/null 2>&1; rm -rf "$dir"' EXIT
fail() {
  echo "progress: $*"
  echo "--- screen ---"
  tmx capture-pane -p -t bar 2>/dev/null
  exit 1
}

# A bank of 24 voices to restore, 60 ms apart: about 1.5 s in all.
"$tonrix" --synth-memory "$dir/synth.mem" backup --quiet --range 0-23 "$dir/bank.bnk" ||
  fail "the bank could not be made"

for columns in 40 80; do
  rm -f "$dir/exit"
  tmx -f /dev/null new-session -d -s bar -x "$columns" -y 12 \
    "cd '$dir' && '$tonrix' --synth-memory synth.mem --pace 60 restore bank.bnk;
     echo EXIT=\$? >exit; exec sleep 600" || fail "tmux would not start"
  seen_bar=0 seen_unknown=0 seen_left=0
  for _ in $(seq 400); do
    [ -e "$dir/exit" ] && break
    screen=$(tmx capture-pane -p -t bar)
    bars=$(grep -c 'restore' <<<"$screen")
    [ "$bars" -le 1 ] || fail "at $columns columns the bar takes $bars lines"
    line=$(grep 'restore' <<<"$screen")
    if [ -n "$line" ]; then
      seen_bar=1
      [ ${#line} -lt "$columns" ] || fail "at $columns columns the bar's line is ${#line} long: $line"
      grep -q '\[[#.]*\]' <<<"$line" || fail "at $columns columns no bar is drawn: $line"
      if grep -q '[0-9]:[0-9][0-9]' <<<"$line"; then
        seen_left=1
        [ $seen_unknown = 1 ] || fail "the time left shows from the start: $line"
      else
        seen_unknown=1
      fi
    fi
    sleep 0.02
  done
  for _ in $(seq 200); do [ -s "$dir/exit" ] && break; sleep 0.05; done
  [ "$(cat "$dir/exit" 2>/dev/null)" = EXIT=0 ] || fail "at $columns columns the restore failed"
  [ $seen_bar = 1 ] || fail "at $columns columns no bar was seen"
  [ $seen_left = 1 ] || fail "at $columns columns the time left never showed"
  tmx capture-pane -p -t bar | grep -q 'restore\|\[#' && fail "at $columns columns the bar was left behind"
  tmx kill-session -t bar
done
echo "progress: one line that fits 40 and 80 columns, time left once known, cleared at the end"
