#!/usr/bin/env bash
# Builds the three .deb files with CPack once and checks them without installing them on this
# machine: their names, architectures and dependencies (the server package needs no SDL,
# OpenAL or GL), where their files go (/usr/games, man pages, systemd units, conffiles in
# /etc/tavorix), lintian's verdict, and that the game unpacked from them plays a headless run
# and the content server unpacked from them serves its tree. Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
game="$(ls "$work"/out/tavorix-hop_*.deb)" data="$(ls "$work"/out/tavorix-hop-data_*_all.deb)" \
  server="$(ls "$work"/out/tavorix-hop-server_*.deb)" || fail "not the three packages: $(ls "$work/out")"

has() {  # has DEPENDS NAME: NAME is one of the comma-separated dependencies
  case ", $1," in *", $2"[\ ,]*) return 0 ;; esac
  return 1
}
depends="$(dpkg-deb -f "$game" Depends)"
for need in libsdl2-2.0-0 libopenal1 libsndfile1 libmpg123-0 libsqlite3-0 libssl3 libgles2 \
            fonts-dejavu-core tavorix-hop-data; do
  has "$depends" "$need" || fail "the game's Depends lacks $need: $depends"
done
[ "$(dpkg-deb -f "$game" Section)" = games ] || fail "the game is not in section games"
[ "$(dpkg-deb -f "$data" Architecture)" = all ] || fail "the data package is not Architecture: all"
server_depends="$(dpkg-deb -f "$server" Depends)"
for need in libmicrohttpd12 libpq5 libsqlite3-0 libsystemd0; do
  has "$server_depends" "$need" || fail "the server's Depends lacks $need: $server_depends"
done
case "$server_depends" in *sdl*|*openal*|*libgl*|*mesa*|*gles*|*fonts*|tavorix-hop-data*)
  fail "the server package pulls in the game's stack: $server_depends" ;; esac

contents() { dpkg-deb -c "$1" | awk '{print $6}'; }
contents "$game" >"$work/game.list"
contents "$server" >"$work/server.list"
contents "$data" >"$work/data.list"
for f in ./usr/games/tavorix ./usr/games/tavorix-tool ./usr/games/tavorix-tool-full \
         ./usr/share/man/man6/tavorix.6.gz \
         ./usr/share/man/man1/tavorix-tool.1.gz ./usr/share/applications/com.tavorix.hop.desktop \
         ./usr/share/doc/tavorix-hop/copyright ./usr/share/doc/tavorix-hop/changelog.gz; do
  grep -qx "$f" "$work/game.list" || fail "the game package lacks $f"
done
for f in ./usr/bin/tavorix-game-server ./usr/bin/tavorix-content-server \
         ./usr/share/man/man1/tavorix-game-server.1.gz ./lib/systemd/system/tavorix-game-server.service \
         ./lib/systemd/system/tavorix-content-server.service ./etc/tavorix/game-server.conf \
         ./usr/share/tavorix/content-server/TavorixColor/conf/version_v2.json; do
  grep -qx "$f" "$work/server.list" || fail "the server package lacks $f"
done
grep -qx ./usr/share/tavorix/resources/UIPanel/ "$work/data.list" || fail "the data package lacks the resources"
if grep -q '/usr/share/tavorix/resources/' "$work/game.list" "$work/server.list"; then
  fail "the game's resources are outside the data package"
fi
dpkg-deb -I "$server" conffiles >"$work/conffiles" || fail "the server package has no conffiles"
grep -qx /etc/tavorix/game-server.conf "$work/conffiles" || fail "game-server.conf is no conffile"

# lintian at its default level: nothing.
command -v lintian >/dev/null || fail "lintian is not installed"
lintian --allow-root "$game" "$data" "$server" >"$work/lintian" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian finds the above"; fi

for deb in "$game" "$data" "$server"; do dpkg-deb -x "$deb" "$work/root"; done
mkdir -p "$work/home"
cd "$work"
result="$(env -i HOME="$work/home" PATH=/usr/bin:/bin ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy \
  "$work/root/usr/games/tavorix" --headless --autoplay perfect --song "Paper Lanterns" \
  2>"$work/stderr")" || { cat "$work/stderr" >&2; fail "the unpacked game did not play"; }
echo "$result" | grep -q '"ended":"finished"' || fail "the run did not finish: $result"
grep -q "resources $work/root/usr/share/tavorix/resources" "$work/home/.local/state/tavorix/tavorix.log" ||
  fail "the unpacked game did not use its own resources"

# The unpacked content server serves its own tree without being told where it is.
"$work/root/usr/bin/tavorix-content-server" --port 0 >"$work/cs.out" 2>"$work/cs.err" &
cs=$!
for _ in $(seq 1 100); do grep -q '^listening on ' "$work/cs.out" && break; sleep 0.05; done
url="$(sed -n 's/^listening on //p' "$work/cs.out")"
answer="$(curl -sf --noproxy '*' "${url}TavorixColor/conf/version_v2.json" || true)"
kill "$cs"; wait "$cs" || true
case "$answer" in *'"md5"'*) ;; *) fail "the unpacked content server did not serve its tree: $(cat "$work/cs.err")" ;; esac

echo "package test: $(cd "$work/out" && ls *.deb | tr '\n' ' ')($(du -ch "$work"/out/*.deb | tail -1 | cut -f1)); server Depends: $server_depends"
