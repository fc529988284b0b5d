# What the real-xterm tests share: how they report (a screenshot and the error logs on a
# failure), a work folder removed at the end with the xterm and the X server, waiting for
# a condition, the program's output as xterm logs it, and an X server of the run's own.
# Sourced by a test that has set `build` (the build folder), `test_name` (its own name,
# for the failure's screenshot) and `work_name` (the work folder's name, XXXXXX at its
# end); a test may define fail_more, which a failure calls before the logs.
#
# Skipped (exit 77) only when Xvfb, xterm or xdotool is missing or Xvfb cannot start
# here; with CI=true the test fails instead.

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

for tool in Xvfb xterm xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/$work_name")
display=
xvfb_pid=
xterm_pid=
cleanup() {
    [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null && wait "$xterm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $1"
    if [ -n "$display" ] && command -v import >/dev/null; then
        import -display "$display" -window root "$build/$test_name-failure.png" 2>/dev/null &&
            echo "screen: $build/$test_name-failure.png"
    fi
    declare -F fail_more >/dev/null && fail_more
    for f in "$work"/*.err; do
        [ -s "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
    done
    exit 1
}

# Waits (up to 10 s) until command "$@" succeeds.
wait_until() {
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# What the program wrote to the terminal (xterm's log of it): its length so far, and
# whether text $1 came after length $2.
screen_log=$work/screen.log
screen_mark() { stat -c %s "$screen_log" 2>/dev/null || echo 0; }
screen_shows() { tail -c +$(($2 + 1)) "$screen_log" 2>/dev/null | grep -aqF -- "$1"; }

# Starts "$bin" --synth-memory "$mem" and the arguments given in an xterm of 80 x 25 cells
# of 10 x 20 pixels (SGR-Pixels mouse reports), its screen logged in $screen_log, its
# standard error in $work/tonrix.err and its exit status in $work/exit; the window at
# $xterm_at on the screen (+100+200 when unset) with an inner border of $border pixels
# (xterm's own 2 when unset). Variables given before the call reach the program. Waits for
# the main menu; sets xterm_pid and wid, and cell_x COL / cell_y ROW give a cell's middle
# as a pixel inside the window.
start_tonrix_xterm() {
  local args="" a
  for a in "$@"; do args+=" '$a'"; done
  LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    xterm -u8 -fn 10x20 ${border:+-b "$border"} -geometry "80x25${xterm_at:-+100+200}" \
    -l -lf "$screen_log" \
    -e sh -c "'$bin' --synth-memory '$mem'$args 2>'$work/tonrix.err'; echo \$? >'$work/exit'" \
    >"$work/xterm.err" 2>&1 &
  xterm_pid=$!
  wait_until screen_shows "MAIN MENU" 0 || fail "no main menu"
  wid=$(xdotool search --pid "$xterm_pid" 2>/dev/null | head -n 1)
  [ -n "$wid" ] || wid=$(xdotool search --class xterm | head -n 1)
  [ -n "$wid" ] || fail "no xterm window"
}
cell_x() { echo $((${border:-2} + $1 * 10 + 5)); }
cell_y() { echo $((${border:-2} + $1 * 20 + 10)); }

# One run at a time on this machine, whichever checkout or test it comes from, on display
# :92 or, when something else holds it, on the next free one of :192, :292, ... The
# server must be this run's own: its lock file names its pid.
exec 9>"${TMPDIR:-/tmp}/tonrix-mouse-xterm.lock"
flock -w 200 9 || fail "other runs of the xterm tests held the display for 200 s"
start_xvfb() {
    Xvfb "$1" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.err" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        kill -0 "$xvfb_pid" 2>/dev/null || break
        [ "$(tr -d ' \n' <"/tmp/.X${1#:}-lock" 2>/dev/null)" = "$xvfb_pid" ] &&
            DISPLAY=$1 xdotool getmouselocation >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    return 1
}
for n in 92 192 292 392; do
    display=:$n
    start_xvfb "$display" && break
    display=
done
[ -n "$display" ] || skip "Xvfb cannot start: $(grep -m 1 -v '^(EE) *$' "$work/xvfb.err")"
export DISPLAY=$display
