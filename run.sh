#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game. Extra arguments go to the game.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$root/scripts/stages.sh"
stage "check the Debian packages" "$root/scripts/install-deps.sh"
"$root/scripts/build.sh" normal >/dev/null
# The local game server (save sync, sign-in, lookups) when the settings point at 127.0.0.1.
. "$root/scripts/local-server.sh"
start_local_server gameServerUrl gameServerBaseUrl "$root/build/src/app/tavorix-game-server" \
  --data-dir "${XDG_DATA_HOME:-$HOME/.local/share}/tavorix-game-server" --quiet
# The local content server (version file, song lists, levels, audio) likewise.
start_local_server contentServerUrl serverBaseUrl \
  "$root/build/src/app/tavorix-content-server"
echo "==> start the game" >&2
status=0
"$root/build/src/app/tavorix" --start-scene "$@" || status=$?
exit "$status"
