#!/usr/bin/env bash
# Smoke test of the real program on a real terminal: build/tonrix in tmux at 80 x 25 shows
# the title and the main menu, Esc asks to quit, y ends it with status 0, and the terminal
# is given back (the alternate screen left, the menu gone). It runs in an empty folder of
# its own, so the screen files come from where the program finds its data.
#
# usage: smoke_tmux.sh BUILD_DIR [PROGRAM [TITLE_TEXT]]
#   PROGRAM     the program to run (default BUILD_DIR/tonrix)
#   TITLE_TEXT  a further extended regular expression the title screen must show
set -u

build=${1:?usage: smoke_tmux.sh BUILD_DIR [PROGRAM [TITLE_TEXT]]}
bin=${2:-$(cd "$build" && pwd)/tonrix}
title_text=${3:-}
[ -x "$bin" ] || { echo "smoke: $bin is missing"; exit 1; }
command -v tmux >/dev/null || { echo "smoke: tmux is not installed"; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-smoke-XXXXXX")
sock="$dir/tmux.sock"
unset TMUX
tmx() { tmux -S "$sock" "$@"; }
cleanup() {
  tmx kill-server >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "smoke: $*"
  echo "--- screen ---"
  tmx capture-pane -p -t smoke 2>/dev/null
  exit 1
}

screen_text() { tmx capture-pane -p -t smoke 2>/dev/null; }

# Waits (up to 10 s, polling every 0.05 s) until the screen shows the extended regular
# expression $1. Returns 0 when it does.
wait_for() {
  for _ in $(seq 200); do
    screen_text | grep -Eq -- "$1" && return 0
    sleep 0.05
  done
  return 1
}

# Waits until the file $1 exists and is not empty.
wait_file() {
  for _ in $(seq 200); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

tmx -f /dev/null new-session -d -s smoke -x 80 -y 25 \
  "cd '$dir' && LANG=C.UTF-8 LC_ALL= '$bin' --synth-memory '$dir/sixtrak.mem';
   echo EXIT=\$? > '$dir/exit'; exec sleep 600" ||
  fail "tmux would not start"

wait_for "TONRIX" || fail "no title screen"
[ -z "$title_text" ] || wait_for "$title_text" || fail "the title screen does not show $title_text"
wait_for "MAIN MENU" || fail "no main menu"
wait_for "Load Synth" || fail "no menu items"
flags() { tmx display-message -p -t smoke "$1"; }
[ "$(flags '#{alternate_on}')" = 1 ] || fail "the program does not use the alternate screen"
[ "$(flags '#{mouse_any_flag}#{mouse_sgr_flag}')" = 11 ] || fail "mouse reporting is not on"

tmx send-keys -t smoke Escape
wait_for "really want to quit" || fail "Esc did not ask the quit question"
tmx send-keys -t smoke y

wait_file "$dir/exit" || fail "the program did not end after y"
status=$(cat "$dir/exit")
[ "$status" = "EXIT=0" ] || fail "exit status: $status"
[ "$(flags '#{alternate_on}')" = 0 ] || fail "the alternate screen was not left"
[ "$(flags '#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}#{mouse_sgr_flag}')" = 0000 ] ||
  fail "mouse reporting was left on"
[ "$(flags '#{cursor_flag}')" = 1 ] || fail "the cursor was left hidden"
screen_text | grep -q "MAIN MENU" && fail "the menu is still on the terminal"

echo "smoke: title, menu, Esc, y, exit 0, terminal restored"
