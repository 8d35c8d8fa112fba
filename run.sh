#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game. Extra arguments go to the game.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$root/scripts/stages.sh"
stage "check the Debian packages" "$root/scripts/install-deps.sh"
"$root/scripts/build.sh" normal >/dev/null
echo "==> start the game" >&2
exec "$root/build/src/app/tavorix" "$@"
