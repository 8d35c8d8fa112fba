#!/usr/bin/env bash
# tavorix-tool decrypt beside openssl enc -d on files of the same size and form (one line of
# Base64 of AES-256-CBC), in one run: wall time (best of R runs) and peak resident memory of each.
# The tool streams in pieces, so its memory should not grow with the file.
#   bench/tool_decrypt.sh [BUILD_DIR] [MEGABYTES] [RUNS]
set -euo pipefail
build="${1:-build}"
mb="${2:-20}"
runs="${3:-5}"
tool="$build/src/app/tavorix-tool"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The shipped song list, decrypted, repeated to the given size: the text the tool meets in real
# use. (Without a content build, a generated JSON-like text of mostly ASCII.)
list="$build/resources/GameData/SongList_v2.json"
if [ -f "$list" ] && "$tool" decrypt "$list" "$work/list.json" 2>/dev/null; then
  python3 - "$work/list.json" "$work/plain.json" "$mb" <<'PY'
import sys
chunk = open(sys.argv[1], encoding="utf-8").read()
target = int(sys.argv[3]) * 1024 * 1024
with open(sys.argv[2], "w", encoding="utf-8") as f:
    size = 0
    while size < target:
        f.write(chunk)
        size += len(chunk.encode())
PY
else
  python3 - "$work/plain.json" "$mb" <<'PY'
import sys, random
random.seed(1)
words = ["\"level\"", "1001", "\"Caf\u00e9\"", "[", "]", ",", "\n", "\"note\":", "250"]
target = int(sys.argv[2]) * 1024 * 1024
out, size = [], 0
while size < target:
    w = random.choice(words)
    out.append(w)
    size += len(w.encode())
open(sys.argv[1], "w", encoding="utf-8").write("".join(out))
PY
fi
key="bench-key-0123456789abcdefghijkl"
"$tool" encrypt --key "$key" "$work/plain.json" "$work/tool.enc" 2>/dev/null
K=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
IV=0f0e0d0c0b0a09080706050403020100
openssl enc -aes-256-cbc -a -A -K $K -iv $IV -in "$work/plain.json" -out "$work/openssl.enc"

measure() {  # prints "best_seconds peak_kb"
  local best="" peak=0
  for _ in $(seq "$runs"); do
    # Wall time from the clock in nanoseconds (time's own is in hundredths, too coarse for a
    # 20 MB file); the peak from time.
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    read -r kb < "$work/time"
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $peak"
}
read -r ts tm < <(measure "$tool" decrypt --key "$key" "$work/tool.enc" "$work/out-tool")
read -r os om < <(measure openssl enc -d -aes-256-cbc -a -A -K $K -iv $IV -in "$work/openssl.enc" -out "$work/out-openssl")
cmp -s "$work/out-tool" "$work/plain.json" || { echo "tool output differs" >&2; exit 1; }
size=$(stat -c %s "$work/tool.enc")
awk -v s="$size" -v ts="$ts" -v os="$os" -v tm="$tm" -v om="$om" 'BEGIN {
  printf "encrypted file: %.1f MB\n", s / 1048576
  printf "tavorix-tool decrypt: %.4f s  %.0f MB/s  peak %d KB\n", ts, s / 1048576 / ts, tm
  printf "openssl enc -d:       %.4f s  %.0f MB/s  peak %d KB\n", os, s / 1048576 / os, om
  printf "tool / openssl throughput: %.2f\n", os / ts
}'
