#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere (an installed copy must
# not care where it sits), and plays a headless run with the bot from the moved copy, from an
# unrelated working directory, with a PATH and environment that know nothing of the build tree.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
mv "$work/first" "$work/prefix"
p="$work/prefix"

for f in bin/tavorix bin/tavorix-tool bin/tavorix-tool-full bin/tavorix-content-server \
         share/tavorix/installed-layout share/tavorix/config/tavorix.json \
         share/tavorix/resources/UIPanel share/tavorix/content-server/TavorixColor \
         share/applications/com.tavorix.hop.desktop share/metainfo/com.tavorix.hop.metainfo.xml \
         share/tavorix/installed-layout-server share/man/man6/tavorix.6.gz \
         share/man/man1/tavorix-game-server.1.gz lib/systemd/system/tavorix-game-server.service \
         etc/tavorix/game-server.conf share/doc/tavorix-hop/copyright; do
  [ -e "$p/$f" ] || fail "missing $f"
done
ls "$p"/share/doc/*/README.md "$p"/share/doc/*/LICENSE >/dev/null || fail "README or licence missing"
for size in 16 32 48 64 128 256; do
  icon="$p/share/icons/hicolor/${size}x${size}/apps/com.tavorix.hop.png"
  [ -s "$icon" ] || fail "no ${size}px icon"
  # The PNG header holds width and height at bytes 16-23.
  dims="$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //')"
  want="0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))"
  [ "$dims" = "$want" ] || fail "${size}px icon is not ${size}x${size} ($dims)"
done
grep -q '^Exec=tavorix$' "$p/share/applications/com.tavorix.hop.desktop" || fail "desktop Exec"
grep -q '^Icon=com.tavorix.hop$' "$p/share/applications/com.tavorix.hop.desktop" || fail "desktop Icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$p/share/applications/com.tavorix.hop.desktop" || fail "desktop entry invalid"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$p/share/metainfo/com.tavorix.hop.metainfo.xml" ||
    fail "AppStream metadata invalid"
fi

# Every executable names its version.
for exe in tavorix tavorix-tool tavorix-content-server tavorix-game-server; do
  [ -x "$p/bin/$exe" ] || continue
  out="$("$p/bin/$exe" --version)" || fail "$exe --version failed"
  case "$out" in "$exe "[0-9]*) ;; *) fail "$exe --version said '$out'" ;; esac
done

# The installed tool hands the commands it does not hold to tavorix-tool-full beside it.
"$p/bin/tavorix-tool" --help | grep -q '^  simulate ' || fail "the installed tool lists no simulate"

mkdir -p "$work/home" "$work/elsewhere"
cd "$work/elsewhere"
result="$(env -i HOME="$work/home" PATH=/usr/bin:/bin ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy \
  "$p/bin/tavorix" --headless --autoplay perfect --song "Paper Lanterns" 2>"$work/stderr")" ||
  { cat "$work/stderr" >&2; fail "the installed game did not play"; }
echo "$result" | grep -q '"ended":"finished"' || fail "the run did not finish: $result"
echo "$result" | grep -q '"Star":3' || fail "the bot's run lost stars: $result"
log="$work/home/.local/state/tavorix/tavorix.log"
[ -f "$log" ] || fail "no log in the default state folder"
grep -q "settings $p/share/tavorix/config/tavorix.json, resources $p/share/tavorix/resources" \
  "$log" || { cat "$log" >&2; fail "the installed game did not use its own share folder"; }
if grep -q -F "$build" "$log" "$work/stderr"; then
  fail "the installed game looked into the build tree $build"
fi
echo "install test: installed copy played: $result"
