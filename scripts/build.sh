#!/usr/bin/env bash
# Configures (once) and builds one build tree. Usage: scripts/build.sh [normal|address|thread|fuzz]
# The configure and build output goes to standard error, stage by stage; the build tree's path is
# the one line on standard output, so callers can take it with $(...).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/stages.sh"
flavour="${1:-normal}"
targets=()
case "$flavour" in
  normal)  dir="$root/build";       extra=() ;;
  address) dir="$root/build-asan";  extra=(-DTAVORIX_SANITIZE=address -DTAVORIX_BUILD_BENCH=OFF) ;;
  # The thread-sanitizer run covers the threaded tests only; it needs no content.
  # It builds only the test programs that hold threaded tests and what those start.
  thread)  dir="$root/build-tsan";  extra=(-DTAVORIX_SANITIZE=thread -DTAVORIX_BUILD_BENCH=OFF -DTAVORIX_BUILD_CONTENT=OFF)
           targets=(--target tavorix_threaded_tests) ;;
  # The fuzz harnesses: clang with libFuzzer, address + undefined sanitizers, no tests or content.
  # Warnings are errors in the gcc builds; clang warns of other things (unused lambda captures),
  # and those must not stop a fuzz round.
  fuzz)    dir="$root/build-fuzz";  extra=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVORIX_FUZZ=ON -DTAVORIX_SANITIZE=address -DTAVORIX_BUILD_BENCH=OFF -DTAVORIX_BUILD_CONTENT=OFF -DTAVORIX_WERROR=OFF) ;;
  *) echo "build.sh: unknown flavour '$flavour'" >&2; exit 2 ;;
esac
# TAVORIX_JOBS sets the parallel compile jobs (default: one per core).
jobs="${TAVORIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The compiler cache (ccache, in packages.txt) keeps its objects in its own folder under the home
# folder, outside every clone. Paths below the clone are hashed relative to it (base_dir) and the
# build folder's own path is left out of the hash (hash_dir off), so a fresh clone of sources
# built before, in any folder, mostly hits the cache. No compile line names the clone's folder:
# the few paths the code needs come from one generated file (src/engine/build_paths.h).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  # Four build trees of about 1.5 GB of objects each, with room for a few versions of them.
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-25G}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$dir/CMakeCache.txt" ] ||
   { [ ${#launcher[@]} -gt 0 ] && ! grep -q '^CMAKE_CXX_COMPILER_LAUNCHER:.*ccache' "$dir/CMakeCache.txt"; }; then
  stage "configure the $flavour build in $dir" \
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVORIX_WERROR=ON \
      "${launcher[@]}" "${extra[@]}" >&2
fi
# The first build also generates the songs, sounds and pictures (a line per song and per group).
stage "build ($flavour, $jobs jobs)" cmake --build "$dir" -j "$jobs" ${targets[@]+"${targets[@]}"} >&2
if [ ${#launcher[@]} -gt 0 ]; then
  ccache --print-stats 2>/dev/null |
    awk -F'\t' '$1=="direct_cache_hit"{d=$2} $1=="preprocessed_cache_hit"{p=$2} $1=="cache_miss"{m=$2}
      END{if (d+p+m>0) printf "    compiler cache (all builds so far): %d hits, %d misses\n", d+p, m}' >&2 || true
fi
echo "$dir"
