#!/usr/bin/env bash
# The servers' systemd units pass `systemd-analyze verify` with nothing to say, pointed at the
# build's executables (the man pages come with the package, so they are not looked up here).
# Usage: systemd_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1" build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "systemd units: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed"
for unit in "$src"/packaging/systemd/*.service; do
  sed "s#/usr/bin/#$build/src/app/#g" "$unit" >"$work/$(basename "$unit")"
  grep -q '^Type=notify$' "$unit" || fail "$(basename "$unit") is not Type=notify"
  for want in NoNewPrivileges=yes ProtectSystem=strict DynamicUser=yes StateDirectory=; do
    grep -q "^$want" "$unit" || fail "$(basename "$unit") lacks $want"
  done
done
out="$(cd "$work" && systemd-analyze verify --man=no ./*.service 2>&1)" || fail "verify failed: $out"
[ -z "$out" ] || fail "verify says: $out"
echo "systemd units: $(ls "$work" | tr '\n' ' ')verify clean"
