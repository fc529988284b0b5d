#!/usr/bin/env bash
# Runs every fuzz target (BUILD/fuzz_*) for a bounded time and reports its run count.
#
#   fuzz/run-fuzz.sh [--runs N] [--seconds S] [--jobs J] [--target NAME] BUILD_DIR
#
# --runs N     each target runs until N inputs in all have been tried (default 10000000),
#              spread over J processes that share one corpus; no process runs longer
#              than 30 minutes
# --seconds S  each target runs for S seconds instead (J processes, each S seconds)
# --jobs J     processes per target (default 8)
# --target T   only target T (fuzz_T); may be given more than once
#
# The corpus of each target is kept in BUILD/fuzz-corpus/<target>, started from a few
# seed inputs written here, so later runs go on from what earlier ones found. An input
# that makes a target fail is kept as BUILD/fuzz-findings/<target>/crash-* (or leak-,
# timeout-, oom-) and the script exits 1.
set -uo pipefail

runs=10000000
seconds=
jobs=8
only=()
while [ $# -gt 1 ]; do
  case $1 in
    --runs) runs=$2; seconds=; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --target) only+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
build=${1:?usage: run-fuzz.sh [--runs N] [--seconds S] [--jobs J] [--target T] BUILD_DIR}
build=$(cd "$build" && pwd)

# Seeds: a few well-formed inputs of each kind, so that the fuzzer starts from the
# structures that matter instead of finding them byte by byte.
seed() {  # seed TARGET NAME BYTES (printf %b escapes)
  local dir="$build/fuzz-corpus/$1"
  mkdir -p "$dir"
  printf '%b' "$3" >"$dir/seed-$2"
}
nibbles='\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x00'
dump="\xf0\x01\x05\x07${nibbles}\xf7"
name32='Brass Section ..................'
record="${name32}${nibbles}"
seed bank_file full ' 0\n 2\n'"$record$record$record"
seed bank_file short '10\n20\n'"$record"
seed bank_file reversed '99\n 0\n'"$record"
seed bank_file odd '-5\n150\n'"$record$record"
seed bank_file syx "$dump"'\xf0\x01\x02\x08'"${nibbles}"'\xf7\xf0\x01\x05\x08'"${nibbles}"'\xf7'
seed request_program reply '\x07\xaa'"$dump"
seed request_program stray '\x07\xaa\x90\x40\x7f\xfe\xfe'"$dump"
seed request_program paused '\x07\xaa\xf0\x01\x05\xaa\x07'"$nibbles"'\xf7'
seed request_program none '\x07\xaa'
seed request_program sibling '\x07\xaa\xf0\x01\x02\x07'"$nibbles"'\xf7'"$dump"
seed sixtrak_input session '\x00\xf0\x01\x7e\xf7\xb0\x7d\x00\xc0\x05\xb0\x02\x40\x03\x20\xf0\x01\x00\x05\xf7'
seed sixtrak_input store '\x00'"$dump"'\xf0\x01\x00\x07\xf7'
seed sixtrak_input broken '\x90\xf0\x01\x05\x07\x01\x02\xb0\xf7\x45\xf8\xf0\x01\x00\x63\xf7'
seed midi_assembler messages '\x90\x40\x7f\x40\x00\xf8\xc0\x05\xf0\x01\x00\x05\xf7\xf2\x10\x20\xfe'
seed midi_assembler broken '\x45\xf7\x90\x40\xb0\xf0\x01\xf8\x02\x80\x10'
seed key_decoder keys '\x01\x00a\r\x7f\x1b[A\x1bOB\x1b[1;5C\x1b[15~\x1bOP\x1bx\x1b\x1b[Z'
seed key_decoder mouse '\x01\x00\x1b[<0;10;5M\x1b[<32;11;6M\x1b[<0;11;6m\x1b[M !!\x1b[32;5;5M\x1b[<64;1;1M'
seed key_decoder pixels '\x5f\x00\x1b[<0;100;50M\x1b[<32;300;120M\x1b[<0;300;120m\x1b[?1016;1$y'
seed key_decoder text '\x01\x07\xc3\xa9\xe2\x94\x80\xf0\x9f\x98\x80\x80\xc3\x1b[[A\x1b[999999999;1R'

status=0
summary=()
passed=0
failed_targets=0
for bin in "$build"/fuzz_*; do
  [ -x "$bin" ] || continue
  target=$(basename "$bin"); target=${target#fuzz_}
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " =~ " $target " ]]; then continue; fi
  corpus="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  logs="$build/fuzz-logs/$target"
  mkdir -p "$corpus" "$findings" "$logs"
  rm -f "$logs"/*.log
  if [ -n "$seconds" ]; then
    limit=(-max_total_time="$seconds")
    what="$seconds s x $jobs"
  else
    limit=(-runs=$(( (runs + jobs - 1) / jobs )) -max_total_time=1800)
    what="$runs runs over $jobs processes"
  fi
  echo "fuzz: $target ($what)"
  pids=()
  for j in $(seq "$jobs"); do
    "$bin" "${limit[@]}" -seed="$j" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" >"$logs/$j.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  total=$(cat "$logs"/*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s+=$1} END {print s+0}')
  if [ $failed -ne 0 ]; then
    status=1
    echo "fuzz: $target FAILED after $total runs; the input is kept in $findings:"
    grep -h -m1 -E 'ERROR|fuzz finding|runtime error' "$logs"/*.log | head -5
    summary+=("$(printf '%-18s %12s runs  FINDING' "$target" "$total")")
    failed_targets=$((failed_targets + 1))
  elif [ -z "$seconds" ] && [ "$total" -lt "$runs" ]; then
    status=1
    summary+=("$(printf '%-18s %12s runs  short of %s (time bound reached)' "$target" "$total" "$runs")")
    failed_targets=$((failed_targets + 1))
  else
    summary+=("$(printf '%-18s %12s runs  no finding' "$target" "$total")")
    passed=$((passed + 1))
  fi
done
echo
echo "fuzz results (AddressSanitizer + UndefinedBehaviorSanitizer):"
printf '  %s\n' "${summary[@]}"
echo "fuzz: $passed passed, $failed_targets failed"
exit $status
