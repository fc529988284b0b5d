#!/usr/bin/env bash
# Runs every benchmark and prints one table: figure, goal, measured, ratio.
#
# A benchmark is build/bench_<name> (from bench/<name>.cpp) or bench/<name>.sh (given the
# build directory). Each prints, besides anything else, one line per figure:
#   BENCH|<figure>|<goal>|<measured>|<ratio>
# where ratio is measured / goal as a plain number (at most 1 meets the goal), or "-" for a
# figure that is reported without a goal.
set -uo pipefail
build=${1:-build}
# The build's programs find the screen files in the source tree.
export TONRIX_DATA_DIR=${TONRIX_DATA_DIR:-$PWD/screens}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

failed=()
run() {
  local name=$1; shift
  echo "== $name" >&2
  "$@" 2>&1 | tee -a "$out" | grep -v '^BENCH|' >&2
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed+=("$name")
}

for b in "$build"/bench_*; do
  [ -x "$b" ] && run "$(basename "$b")" "$b"
done
for s in bench/*.sh; do
  [ -f "$s" ] && run "$(basename "$s" .sh)" bash "$s" "$build"
done

echo
fmt='%-64s %-20s %-22s %s\n'
printf "$fmt" "figure" "goal" "measured" "ratio"
printf "$fmt" "------" "----" "--------" "-----"
grep '^BENCH|' "$out" | while IFS='|' read -r _ fig goal meas ratio; do
  printf "$fmt" "$fig" "$goal" "$meas" "$ratio"
done
for f in "${failed[@]}"; do echo "benchmark $f FAILED: its figures above are missing or incomplete"; done
[ ${#failed[@]} -eq 0 ]
