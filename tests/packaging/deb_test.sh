#!/usr/bin/env bash
# Builds the .deb with CPack and checks it without installing it on this machine: its control
# fields name the Debian packages the game needs, and the game unpacked from it plays a headless
# run with the bot. Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/out/*.deb)"
[ "$(dpkg-deb -f "$deb" Package)" = tavorix-hop ] || fail "package name"
depends="$(dpkg-deb -f "$deb" Depends)"
for need in libsdl2-2.0-0 libopenal1 libsndfile1 libmpg123-0 libsqlite3-0 libssl3 libgles2 \
            fonts-dejavu-core; do
  case ", $depends," in *", $need"[\ ,]*) ;; *) fail "Depends lacks $need: $depends" ;; esac
done
dpkg-deb -c "$deb" >"$work/contents"
grep -q './usr/share/applications/com.tavorix.hop.desktop' "$work/contents" ||
  fail "no desktop entry in the package"

dpkg-deb -x "$deb" "$work/root"
mkdir -p "$work/home"
cd "$work"
result="$(env -i HOME="$work/home" PATH=/usr/bin:/bin ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy \
  "$work/root/usr/bin/tavorix" --headless --autoplay perfect --song "Paper Lanterns" \
  2>"$work/stderr")" || { cat "$work/stderr" >&2; fail "the unpacked game did not play"; }
echo "$result" | grep -q '"ended":"finished"' || fail "the run did not finish: $result"
grep -q "resources $work/root/usr/share/tavorix/resources" "$work/home/.local/state/tavorix/tavorix.log" ||
  fail "the unpacked game did not use its own resources"
echo "package test: $(basename "$deb") ($(du -h "$deb" | cut -f1)); Depends: $depends"
