#!/usr/bin/env bash
# Configures (once) and builds one build tree. Usage: scripts/build.sh [normal|address|thread|fuzz]
# The configure and build output goes to standard error, stage by stage; the build tree's path is
# the one line on standard output, so callers can take it with $(...).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/stages.sh"
flavour="${1:-normal}"
case "$flavour" in
  normal)  dir="$root/build";       extra=() ;;
  address) dir="$root/build-asan";  extra=(-DTAVORIX_SANITIZE=address -DTAVORIX_BUILD_BENCH=OFF) ;;
  # The thread-sanitizer run covers the threaded tests only; it needs no content.
  thread)  dir="$root/build-tsan";  extra=(-DTAVORIX_SANITIZE=thread -DTAVORIX_BUILD_BENCH=OFF -DTAVORIX_BUILD_CONTENT=OFF) ;;
  # The fuzz harnesses: clang with libFuzzer, address + undefined sanitizers, no tests or content.
  # Warnings are errors in the gcc builds; clang warns of other things (unused lambda captures),
  # and those must not stop a fuzz round.
  fuzz)    dir="$root/build-fuzz";  extra=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVORIX_FUZZ=ON -DTAVORIX_SANITIZE=address -DTAVORIX_BUILD_BENCH=OFF -DTAVORIX_BUILD_CONTENT=OFF -DTAVORIX_WERROR=OFF) ;;
  *) echo "build.sh: unknown flavour '$flavour'" >&2; exit 2 ;;
esac
jobs="$(nproc 2>/dev/null || echo 2)"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  stage "configure the $flavour build in $dir" \
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVORIX_WERROR=ON "${extra[@]}" >&2
fi
# The first build also generates the songs, sounds and pictures (a line per song and per group).
stage "build ($flavour, $jobs jobs)" cmake --build "$dir" -j "$jobs" >&2
echo "$dir"
