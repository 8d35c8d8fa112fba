#!/usr/bin/env bash
# Installs every Debian package listed in scripts/packages.txt that is not yet
# installed. Does nothing when all are present. Non-interactive.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages are installed" >&2
  exit 0
fi

echo "install-deps: missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=sudo
  else
    echo "install-deps: not root; run as root (or with passwordless sudo):" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=""
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: updating the package lists" >&2
$SUDO apt-get update -qq
# apt's own lines (one per package unpacked and set up) show how far a long install has come.
echo "install-deps: installing ${#missing[@]} packages" >&2
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
