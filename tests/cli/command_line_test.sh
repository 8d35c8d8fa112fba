#!/usr/bin/env bash
# Every executable reads its command line the same way: "--opt value" and "--opt=value", an
# unknown option named with status 2, --help and --version with 0, a failure of the work with 1.
# Usage: command_line_test.sh BUILD_DIR
set -uo pipefail
bin="$1/src/app"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "command line: $*" >&2; failures=$((failures + 1)); }

# expect STATUS TEXT_IN_OUTPUT COMMAND...: the status, and TEXT somewhere in stdout or stderr.
expect() {
  local want="$1" text="$2"; shift 2
  local out rc
  out="$("$@" 2>&1 </dev/null)"; rc=$?
  [ "$rc" = "$want" ] || { fail "$* exited $rc, not $want: $out"; return; }
  [ -z "$text" ] || case "$out" in *"$text"*) ;; *) fail "$* did not say '$text': $out" ;; esac
}

export HOME="$work/home" XDG_DATA_HOME="$work/data" ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY
for exe in tavorix tavorix-tool tavorix-tool-full tavorix-content-server tavorix-game-server; do
  name="${exe%-full}"  # the full tool is the tool's other half and speaks as it
  expect 0 "$name " "$bin/$exe" --version
  expect 0 "usage: $name" "$bin/$exe" --help
  expect 2 "'--no-such-option'" "$bin/$exe" --no-such-option
  expect 2 "'--no-such-option'" "$bin/$exe" --no-such-option=1
done

# The game: both spellings of a value, a flag given a value, a value left out.
expect 0 "" "$bin/tavorix" --headless --frames=2 --data-dir="$work/g1"
expect 0 "" "$bin/tavorix" --headless --frames 2 --data-dir "$work/g2"
expect 2 "--headless takes no value" "$bin/tavorix" --headless=yes
expect 2 "--frames needs a value" "$bin/tavorix" --headless --frames
expect 2 "--frames needs a whole number" "$bin/tavorix" --frames=ten
expect 2 "unexpected argument 'x'" "$bin/tavorix" x
help="$("$bin/tavorix" --help)"
case "$help" in *"title screen"*) ;; *) fail "tavorix --help does not say it opens on the title screen" ;; esac
case "$help" in *"a run of the first built-in song"*) fail "tavorix --help still says it opens into a run" ;; esac

# The tool: a missing file is a failure, a command's value either way.
printf abc >"$work/abc"
expect 0 900150983cd24fb0d6963f7d28e17f72 "$bin/tavorix-tool" md5 "$work/abc"
expect 1 "no such file" "$bin/tavorix-tool" md5 "$work/missing"
expect 2 "'--wins'" "$bin/tavorix-tool" md5 --wins=2 "$work/abc"
expect 0 '"date": "2026-05-01"' "$bin/tavorix-tool" challenge --date=2026-05-01 --data-dir="$work/t"
expect 2 "--seed needs a non-negative integer" "$bin/tavorix-tool" battle --seed=x

# The servers: "=" values and a second value of --status; a bad number names the option.
expect 2 "--port needs a whole number" "$bin/tavorix-content-server" --port=99999
expect 2 "--status needs two values" "$bin/tavorix-content-server" --status 404
expect 2 "--threads needs a whole number" "$bin/tavorix-game-server" --threads=0
expect 1 "not a folder" "$bin/tavorix-content-server" --root="$work/none" --port=0

[ "$failures" = 0 ] || exit 1
echo "command line: every executable reads it alike"
