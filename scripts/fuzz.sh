#!/usr/bin/env bash
# Builds the fuzz harnesses of fuzz/ (build-fuzz/, clang, address + undefined sanitizers) and
# runs each for SECONDS (default 60) on its corpus. Usage: scripts/fuzz.sh [SECONDS] [HARNESS...]
# New inputs the fuzzer finds go to build-fuzz/fuzz-corpus/<name>/ (the seeds in fuzz/corpus stay
# as committed); an input that crashes is left in build-fuzz/fuzz-artifacts/<name>/ and belongs,
# once the fault is mended, in fuzz/corpus/<name>/ as a regression case.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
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

failed=()
for name in "${names[@]}"; do
  exe="$dir/fuzz/fuzz_$name"
  seeds="$root/fuzz/corpus/$name"
  work="$dir/fuzz-corpus/$name"
  artifacts="$dir/fuzz-artifacts/$name"
  log="$dir/fuzz-logs/$name.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$work" "$seeds" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    units="$(find "$work" "$seeds" -type f | wc -l)"
    echo "fuzz $name: ${runs:-?} runs in ${seconds} s, corpus $units inputs, no fault"
  else
    echo "fuzz $name: FAULT (whole log: $log)"
    grep -E 'ERROR|fault:|SUMMARY|Test unit written|runtime error' "$log" | head -n 20 || true
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults in ${failed[*]}" >&2
  exit 1
fi
