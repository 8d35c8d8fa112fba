#!/usr/bin/env bash
# Builds the fuzz harnesses of fuzz/ (build-fuzz/, clang, address + undefined sanitizers) and
# runs each for SECONDS (default 60) on its corpus.
# Usage: scripts/fuzz.sh [--jobs N] [SECONDS] [HARNESS...]
# --jobs N runs N harnesses side by side (default 1, one after another); each harness is one
# process on one core, so N is the number of cores the round takes. The lines are printed in the
# harnesses' order once all have run, whatever N is, and the exit status is the same.
# New inputs the fuzzer finds go to build-fuzz/fuzz-corpus/<name>/ (the seeds in fuzz/corpus stay
# as committed); an input that crashes is left in build-fuzz/fuzz-artifacts/<name>/ and belongs,
# once the fault is mended, in fuzz/corpus/<name>/ as a regression case.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs=1
if [ "${1:-}" = --jobs ]; then
  jobs="${2:-}"
  shift 2 || { echo "fuzz.sh: --jobs needs a number" >&2; exit 2; }
  case "$jobs" in
    ''|*[!0-9]*|0) echo "fuzz.sh: --jobs must be a whole number above 0, got '$jobs'" >&2; exit 2 ;;
  esac
fi
seconds="${1:-60}"
shift || true
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, got '$seconds'" >&2; exit 2 ;;
esac
dir="$("$root/scripts/build.sh" fuzz | tail -n 1)"
export ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for exe in "$dir"/fuzz/fuzz_*; do
    [ -f "$exe" ] && [ -x "$exe" ] && names+=("${exe##*/fuzz_}")
  done
fi
for name in "${names[@]}"; do
  [ -x "$dir/fuzz/fuzz_$name" ] || { echo "fuzz.sh: no harness '$name' in $dir/fuzz" >&2; exit 2; }
done

# One harness's round; its line goes to fuzz-logs/<name>.result, its status is the round's.
run_one() {
  local name="$1"
  local exe="$dir/fuzz/fuzz_$name"
  local seeds="$root/fuzz/corpus/$name"
  local work="$dir/fuzz-corpus/$name"
  local artifacts="$dir/fuzz-artifacts/$name"
  local log="$dir/fuzz-logs/$name.log"
  local result="$dir/fuzz-logs/$name.result"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$work" "$seeds" >"$log" 2>&1; then
    local runs units
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    units="$(find "$work" "$seeds" -type f | wc -l)"
    echo "fuzz $name: ${runs:-?} runs in ${seconds} s, corpus $units inputs, no fault" >"$result"
    return 0
  fi
  {
    echo "fuzz $name: FAULT (whole log: $log)"
    grep -E 'ERROR|fault:|SUMMARY|Test unit written|runtime error' "$log" | head -n 20 || true
  } >"$result"
  return 1
}

declare -A status=()
declare -A pid_name=()
running=0
finish_one() {
  local pid rc=0
  wait -n -p pid || rc=$?
  status[${pid_name[$pid]}]=$rc
  running=$((running - 1))
}
for name in "${names[@]}"; do
  [ "$running" -lt "$jobs" ] || finish_one
  run_one "$name" &
  pid_name[$!]="$name"
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do finish_one; done

failed=()
for name in "${names[@]}"; do
  cat "$dir/fuzz-logs/$name.result"
  [ "${status[$name]}" -eq 0 ] || failed+=("$name")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults in ${failed[*]}" >&2
  exit 1
fi
