#!/usr/bin/env bash
# Builds the Debian packages (tavorix-hop, tavorix-hop-data and tavorix-hop-server, in
# build/package/) from the normal build tree through CPack; prints their paths, one a line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
dir="$("$root/scripts/build.sh" normal | tail -n 1)"
echo "package: CPack in $dir" >&2
(cd "$dir" && cpack -G DEB -B "$dir/package" >&2)
ls "$dir"/package/tavorix-hop*_"$(sed -n 's/^project(TavorixHop VERSION \([0-9.]*\).*/\1/p' \
  "$root/CMakeLists.txt")"_*.deb
