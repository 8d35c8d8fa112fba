#!/usr/bin/env bash
# serverBaseUrl and gameServerBaseUrl alone move the game: with only those two set (in the
# environment, over the shipped settings that point elsewhere), a fresh start reaches our content
# server for the version file, both song lists and the promotion list, and nothing goes to the
# shipped addresses. (Sign-in and save sync on gameServerBaseUrl alone: tests/ui/login_sync_test.)
# Usage: base_address_test.sh BUILD_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)/src/app"
content="$(cd "$1" && pwd)/content-server"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "base addresses: $*" >&2; exit 1; }

start() {  # start NAME PROGRAM ARGS...: the server's address in $url
  local name="$1"; shift
  "$@" --port 0 >"$work/$name.out" 2>"$work/$name.log" &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q '^listening on ' "$work/$name.out" && break; sleep 0.05; done
  url="$(sed -n 's/^listening on //p' "$work/$name.out")"
  [ -n "$url" ] || fail "$name did not start: $(cat "$work/$name.log")"
}
start content "$bin/tavorix-content-server" --root "$content"
content_url="$url"
start game "$bin/tavorix-game-server" --data-dir "$work/gs"
game_url="$url"

# At real-time pace (no --frames), as a player's start: the start scene waits for the version
# file in real seconds. Eight of them, then Ctrl-C.
rc=0
env -i HOME="$work/home" PATH=/usr/bin:/bin ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy \
  NO_PROXY=127.0.0.1 TAVORIX_SERVER_BASE_URL="$content_url" TAVORIX_GAME_SERVER_BASE_URL="$game_url" \
  timeout -s INT 8 "$bin/tavorix" --headless --start-scene --data-dir "$work/data" \
  >"$work/game.out" 2>"$work/game.err" || rc=$?
[ "$rc" = 0 ] || [ "$rc" = 124 ] || fail "the game failed ($rc): $(tail -5 "$work/game.err")"

for path in /TavorixColor/conf/version_v2.json /TavorixColor/conf/SongList_v2.json \
            /TavorixColor/conf/DailySongList.json /promotion/V2/GameAndroid.xml; do
  grep -q "GET $path 200 " "$work/content.log" || fail "the content server was not asked for $path"
done
# The shipped settings name 127.0.0.1:8765 and :8766; not one request may have gone there.
if grep -E '127\.0\.0\.1:876[56]' "$work/data/tavorix.log" "$work/game.err"; then
  fail "a request went to a shipped address"
fi
echo "base addresses: the start reached $content_url alone"
