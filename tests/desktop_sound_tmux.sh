#!/usr/bin/env bash
# The real program's sound on a desktop, in tmux at 80 x 25, with the default --audio auto:
# - with nothing to play on (no JACK server, no sound server, no ALSA device) the main
#   screen's MIDI box reads "no sound: no output" on its last row, its other rows as
#   ever, and stderr gave each output's reason;
# - with a PulseAudio server of the test's own (a null sink, its own runtime folder,
#   stopped by its pid) the box is as ever, nothing is said, the program plays a stream
#   on the server, and Edit Synth's test note (Space) is heard on the sink's monitor.
#
# usage: desktop_sound_tmux.sh BUILD_DIR
set -u

build=${1:?usage: desktop_sound_tmux.sh BUILD_DIR}
bin=$(cd "$build" && pwd)/tonrix
[ -x "$bin" ] || { echo "FAIL: $bin is missing"; exit 1; }

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (in CI this test must run)"
    exit 1
  fi
  echo "SKIPPED: $1"
  exit 77
}
command -v tmux >/dev/null || skip "tmux is not installed"

dir=$(mktemp -d "${TMPDIR:-/tmp}/tonrix-desktop-XXXXXX")
sock="$dir/tmux.sock"
pulse_pid=
rec_pid=
unset TMUX
tmx() { tmux -S "$sock" "$@"; }
cleanup() {
  tmx kill-server >/dev/null 2>&1
  [ -n "$rec_pid" ] && kill "$rec_pid" 2>/dev/null && wait "$rec_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
# The sound server's clients keep a folder of their own in the settings folder: this one,
# empty, never the build's shared one.
export XDG_CONFIG_HOME="$dir/config"
mkdir "$XDG_CONFIG_HOME"

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  tmx capture-pane -p -t t 2>/dev/null
  for f in "$dir"/*.log "$dir"/*.err; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
  done
  exit 1
}

screen_text() { tmx capture-pane -p -t t 2>/dev/null; }

# Waits (up to 20 s) until the screen shows the fixed text $1. Returns 0 when it does.
wait_for() {
  for _ in $(seq 400); do
    screen_text | grep -Fq -- "$1" && return 0
    sleep 0.05
  done
  return 1
}

# Starts the program in a fresh tmux session, stderr to $dir/$1.err, in the environment
# that follows.
start() {
  local err=$1
  shift
  tmx kill-server >/dev/null 2>&1
  rm -f "$dir/exit"
  tmx -f /dev/null new-session -d -s t -x 80 -y 25 \
    "cd '$dir' && env LANG=C.UTF-8 LC_ALL= $* '$bin' --synth-memory '$dir/sixtrak.mem' 2>'$dir/$err.err';
     echo \$? > '$dir/exit'; exec sleep 600" || fail "tmux would not start"
  wait_for "MAIN MENU" || fail "no main menu"
}

# Quits with Esc and y, and waits for status 0.
quit() {
  tmx send-keys -t t Escape
  wait_for "really want to quit" || fail "Esc did not ask the quit question"
  tmx send-keys -t t y
  for _ in $(seq 400); do
    [ -s "$dir/exit" ] && break
    sleep 0.05
  done
  [ "$(cat "$dir/exit" 2>/dev/null)" = 0 ] || fail "exit status: $(cat "$dir/exit" 2>/dev/null)"
}

# The MIDI box's three rows, its sides too (screen rows 17 to 19, columns 51 to 72).
box_rows() {
  local LC_ALL=C.UTF-8 n=0 line
  while IFS= read -r line; do
    n=$((n + 1))
    [ $n -ge 18 ] && [ $n -le 20 ] && printf '%s\n' "${line:51:22}"
  done < <(screen_text)
}

# No JACK server, no sound server, no ALSA device.
: >"$dir/empty-alsa.conf"
nothing="JACK_DEFAULT_SERVER=tonrix-none-$$ JACK_NO_START_SERVER=1 PULSE_SERVER=unix:$dir/no-server
  PULSE_CLIENTCONFIG=/dev/null PULSE_COOKIE=$dir/cookie ALSA_CONFIG_PATH=$dir/empty-alsa.conf"

start nothing $nothing
expected_box="│ MPU-401 at 330h    │
│ channel 1, omni on │
│ no sound: no output│"
[ "$(box_rows)" = "$expected_box" ] || fail "the MIDI box with no sound: $(box_rows)"
quit
reasons="tonrix: no sound: no JACK server is running; no sound server answers (PulseAudio or PipeWire); no ALSA playback device"
grep -Fxq "$reasons" "$dir/nothing.err" || fail "stderr did not give the reasons"

# A sound server of our own.
command -v pulseaudio >/dev/null && command -v parec >/dev/null && command -v pactl >/dev/null ||
  skip "pulseaudio is not installed (Debian packages pulseaudio, pulseaudio-utils)"
mkdir -m 700 "$dir/pulse"
export XDG_RUNTIME_DIR="$dir/pulse" PULSE_RUNTIME_PATH="$dir/pulse/runtime"
export PULSE_STATE_PATH="$dir/pulse/state" PULSE_COOKIE="$dir/pulse/cookie"
export PULSE_CLIENTCONFIG=/dev/null PULSE_SERVER="unix:$dir/pulse/native"
export JACK_DEFAULT_SERVER=tonrix-none-$$ JACK_NO_START_SERVER=1
HOME="$dir/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --disable-shm=yes --log-target=stderr \
  -L "module-null-sink sink_name=tonrix_test rate=48000" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native" \
  >"$dir/pulseaudio.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 400); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$pulse_pid" 2>/dev/null || break
  sleep 0.05
done
pactl info >/dev/null 2>&1 || skip "pulseaudio cannot run here: $(tail -n 3 "$dir/pulseaudio.log" | tr '\n' ' ')"

start pulse
expected_box="│ MPU-401 at 330h    │
│ channel 1, omni on │
│ voices 0 to 99     │"
[ "$(box_rows)" = "$expected_box" ] || fail "the MIDI box with sound: $(box_rows)"
[ "$(pactl list short sink-inputs | wc -l)" -ge 1 ] || fail "no stream on the sound server"

# Edit Synth's test note on the sink's monitor.
parec -d tonrix_test.monitor --rate=48000 --channels=1 --format=float32le --raw \
  >"$dir/take.raw" 2>"$dir/parec.log" &
rec_pid=$!
tmx send-keys -t t Down Down Enter
wait_for "Enter the number of the voice" || fail "no voice prompt"
tmx send-keys -t t 1 Enter
wait_for "OSCILLATOR" || fail "no synth editor"
loud() { od -An -v -f "$dir/take.raw" | awk '{ for (i = 1; i <= NF; i++) if ($i > 0.003 || $i < -0.003) { found = 1; exit } } END { exit !found }'; }
loud && fail "sound before the test note"
tmx send-keys -t t Space
heard=
for _ in $(seq 400); do
  loud && { heard=1; break; }
  sleep 0.05
done
[ -n "$heard" ] || fail "the test note was not heard on the sound server"
tmx send-keys -t t Space
tmx send-keys -t t Escape
wait_for "EDIT MENU" || fail "no edit menu"
[ -s "$dir/pulse.err" ] && fail "the program said something with sound: $(cat "$dir/pulse.err")"

echo "desktop sound: no output told in the MIDI box and on stderr; the sound server found by auto, the box as ever, the test note heard"
