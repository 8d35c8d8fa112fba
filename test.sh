#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest.
#   ./test.sh             normal build
#   ./test.sh --sanitize  address + undefined-behaviour sanitizer build
#   ./test.sh --tsan      thread-sanitizer build
#   ./test.sh --fuzz [--jobs N] [SECONDS] [HARNESS...]  builds the fuzz harnesses (build-fuzz/)
#                         and runs each for SECONDS (default 60), N side by side; see scripts/fuzz.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
flavour=normal
case "${1:-}" in
  "") ;;
  --sanitize) flavour=address ;;
  --tsan) flavour=thread ;;
  --fuzz)
    "$root/scripts/install-deps.sh"
    shift
    exec "$root/scripts/fuzz.sh" "$@" ;;
  *) echo "usage: ./test.sh [--sanitize|--tsan|--fuzz [SECONDS]]" >&2; exit 2 ;;
esac
. "$root/scripts/stages.sh"
stage "check the Debian packages" "$root/scripts/install-deps.sh"
dir="$("$root/scripts/build.sh" "$flavour")"
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
if [ "$flavour" = thread ]; then
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
  # Only the threaded parts are worth the thread sanitizer's time.
  stage "run the threaded tests under the thread sanitizer" \
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)" -L threaded
else
  export ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1"
  stage "run the tests ($flavour build)" \
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)"
fi
