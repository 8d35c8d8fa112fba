#!/usr/bin/env bash
# Builds the Debian package of the game (build/tavorix-hop_VERSION_ARCH.deb) from the normal
# build tree through CPack; prints the package's path on its last line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
dir="$("$root/scripts/build.sh" normal | tail -n 1)"
echo "package: CPack in $dir" >&2
(cd "$dir" && cpack -G DEB -B "$dir/package" >&2)
deb="$(ls -t "$dir"/package/*.deb | head -n 1)"
echo "$deb"
