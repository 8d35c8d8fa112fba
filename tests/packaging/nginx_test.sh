#!/usr/bin/env bash
# The README's nginx configuration, as written there, in front of the build's content tree and a
# game server: nginx's MIME table is kept (XML and PNG go out as such), the game's requests pass
# through to the game server, an X-Forwarded-For the client wrote is not believed, and /metrics
# is closed to the outside. nginx listens on a Unix socket of its own folder, so no port is probed.
# Usage: nginx_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$(cd "$1" && pwd)" build="$(cd "$2" && pwd)"
work="$(mktemp -d)"
gs=""
ngx=""
cleanup() {
  [ -z "$ngx" ] || { kill "$ngx" 2>/dev/null || true; wait "$ngx" 2>/dev/null || true; }
  [ -z "$gs" ] || { kill "$gs" 2>/dev/null || true; wait "$gs" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "nginx test: $*" >&2; [ ! -f "$work/error.log" ] || cat "$work/error.log" >&2; exit 1; }
[ -x /usr/sbin/nginx ] || fail "nginx is not installed"

"$build/src/app/tavorix-game-server" --data-dir "$work/gs" --port 0 --trust-forwarded-for 1 \
  >"$work/gs.out" 2>"$work/gs.err" &
gs=$!
for _ in $(seq 1 100); do grep -q '^listening on ' "$work/gs.out" && break; sleep 0.05; done
port="$(sed -n 's#^listening on http://127.0.0.1:\([0-9]*\)/#\1#p' "$work/gs.out")"
[ -n "$port" ] || fail "the game server did not start: $(cat "$work/gs.err")"

# The README's block: from "include /etc/nginx/mime.types" to the end of its code fence.
sed -n '/^include \/etc\/nginx\/mime.types;/,/^```$/p' "$src/README.md" | sed '$d' >"$work/readme.conf"
grep -q 'server_name game.example.com' "$work/readme.conf" || fail "no game server block in the README"
sed -e "s#listen 80;#listen unix:$work/nginx.sock;#" \
    -e "s#root /usr/share/tavorix/content-server;#root $build/content-server;#" \
    -e "s#127.0.0.1:8766#127.0.0.1:$port#g" "$work/readme.conf" >"$work/servers.conf"
mkdir -p "$work/tmp"
{
  # The workers run as the user running the test (nginx started as root would drop them to
  # "nobody", who cannot enter a build tree under a private folder such as /root).
  [ "$(id -u)" != 0 ] || echo "user $(id -un) $(id -gn);"
  echo "daemon off; pid $work/nginx.pid; error_log $work/error.log warn;"
  echo "events { worker_connections 64; }"
  echo "http { access_log off; default_type application/octet-stream;"
  for t in client_body proxy fastcgi uwsgi scgi; do echo "  ${t}_temp_path $work/tmp/$t;"; done
  cat "$work/servers.conf"
  echo "}"
} >"$work/nginx.conf"
/usr/sbin/nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" &
ngx=$!
for _ in $(seq 1 100); do [ -S "$work/nginx.sock" ] && break; sleep 0.05; done
[ -S "$work/nginx.sock" ] || fail "nginx did not start"

ask() {  # ask HOST PATH [CURL ARGS...]: status and content type, then the body
  local host="$1" path="$2"; shift 2
  curl -s --noproxy '*' --unix-socket "$work/nginx.sock" -H "Host: $host" \
    -o "$work/body" -w '%{http_code} %{content_type}' "$@" "http://$host$path"
}
[ "$(ask content.example.com /promotion/V2/GameAndroid.xml)" = "200 text/xml" ] ||
  fail "the promotion list is not served as XML: $(ask content.example.com /promotion/V2/GameAndroid.xml)"
png="$(cd "$build/content-server" && find . -name '*.png' | head -n 1 | cut -c2-)"
[ "$(ask content.example.com "$png")" = "200 image/png" ] || fail "$png is not served as PNG"
[ "$(ask content.example.com /TavorixColor/conf/version_v2.json | cut -d' ' -f1)" = 200 ] ||
  fail "no version file"

[ "$(ask game.example.com /third --data 'openid=fb-nginx&user_name=Ann' | cut -d' ' -f1)" = 200 ] ||
  fail "the login did not pass through nginx"
grep -q '"user_id"' "$work/body" || fail "the login answered $(cat "$work/body")"
# The client wrote 8.8.8.8 itself; nginx appends what it saw (a Unix socket, no address), so
# the server falls back on its own peer, nginx: never the address the client claimed.
ask game.example.com /ip -H 'X-Forwarded-For: 8.8.8.8' >/dev/null
[ "$(cat "$work/body")" = 127.0.0.1 ] || fail "/ip behind nginx answered $(cat "$work/body")"
[ "$(ask game.example.com /metrics | cut -d' ' -f1)" = 403 ] || fail "/metrics is open outside"
echo "nginx test: content and game server behind the README's configuration"
