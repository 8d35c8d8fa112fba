#!/usr/bin/env bash
# How well and how fast the own-music analysis hears songs whose every onset is known: the
# generated songs (the content build writes each one's true onsets to content-plain/truth/),
# as they are and made harder with sox. Per song and condition: precision, recall and F-measure
# of the onsets at +-50 ms, and whether the tempo is within 4 %; then the means, and the
# analysis speed (audio seconds per second of CPU, `tavorix-tool analyze` pinned to one core,
# decoding included).
#   bench/music_analysis.sh [BUILD_DIR] [SONG_NAME_FILTER]
# Conditions: clean (the shipped MP3), noise (white noise at 20 dB SNR), reverb (sox reverb 50),
# lowpass (4 kHz), mp3-96 (decoded and encoded again at 96 kbit/s), tempo+3 (sox tempo 1.03,
# the truth scaled to match).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
filter="${2:-}"
tool="$build/src/app/tavorix-tool-full"
truth="$build/content-plain/truth"
music="$build/content-server/TavorixColor/music"
[ -x "$tool" ] && [ -d "$truth" ] && [ -d "$music" ] || {
  echo "music_analysis: build the default target first ($tool, $truth, $music)" >&2
  exit 2
}
command -v sox >/dev/null && command -v lame >/dev/null ||
  { echo "music_analysis: sox and lame are needed" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpu="$(taskset -cp $$ 2>/dev/null | awk -F: '{print $2}' | tr -d ' ' | cut -d, -f1 | cut -d- -f1)"

python3 - "$tool" "$truth" "$music" "$work" "$filter" "${cpu:-0}" <<'PY'
import glob, json, os, resource, subprocess, sys
tool, truth, music, work, flt, cpu = sys.argv[1:7]

def sox(*args):
    subprocess.run(["sox", *args], check=True, capture_output=True)

def rms(path):
    out = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    for line in out.splitlines():
        if line.startswith("RMS     amplitude"):
            return float(line.split(":")[1])
    raise RuntimeError("no RMS for " + path)

def analyze(path, truth_path):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    r = subprocess.run(["taskset", "-c", cpu, tool, "analyze", path, "--truth", truth_path,
                        "--summary"], capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        # A file the analysis refuses scores nothing: every true onset is missed.
        print("  refused: " + r.stderr.strip(), flush=True)
        return None, 0.0
    cpu_s = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return json.loads(r.stdout), cpu_s

conditions = ["clean", "noise", "reverb", "lowpass", "mp3-96", "tempo+3"]
rows = []
speed_audio = speed_cpu = 0.0
for mp3 in sorted(glob.glob(music + "/*.mp3")):
    name = os.path.splitext(os.path.basename(mp3))[0]
    if flt and flt not in name:
        continue
    t = json.load(open(os.path.join(truth, name + ".json")))
    # LAME's decoder honours the encoder's delay (the LAME tag), as the game's mpg123 does;
    # sox's own MP3 decoding would shift every onset by some 40 ms.
    wav = os.path.join(work, "clean.wav")
    subprocess.run(["lame", "--quiet", "--decode", mp3, wav], check=True, capture_output=True)
    for cond in conditions:
        src, tr = mp3, os.path.join(truth, name + ".json")
        if cond == "noise":
            noise = os.path.join(work, "noise.wav")
            sox(wav, noise, "synth", "whitenoise")
            gain = rms(wav) * 0.1 / rms(noise)  # 20 dB below the song
            src = os.path.join(work, "noise-mix.wav")
            sox("-m", "-v", "0.9", wav, "-v", str(0.9 * gain), noise, src)
        elif cond == "reverb":
            src = os.path.join(work, "reverb.wav")
            sox(wav, src, "reverb", "50")
        elif cond == "lowpass":
            src = os.path.join(work, "lowpass.wav")
            sox(wav, src, "lowpass", "4000")
        elif cond == "mp3-96":
            src = os.path.join(work, "again.mp3")
            subprocess.run(["lame", "--quiet", "-b", "96", wav, src], check=True, capture_output=True)
        elif cond == "tempo+3":
            src = os.path.join(work, "tempo.wav")
            sox(wav, src, "tempo", "1.03")
            tr = os.path.join(work, "tempo.truth.json")
            json.dump({"tempo": t["tempo"] * 1.03, "onsets": [x / 1.03 for x in t["onsets"]]},
                      open(tr, "w"))
        j, cpu_s = analyze(src, tr)
        if j is None:
            j = {"tempo": 0.0, "duration": 0.0,
                 "score": {"precision": 0.0, "recall": 0.0, "fMeasure": 0.0,
                           "trueTempo": t["tempo"] * (1.03 if cond == "tempo+3" else 1.0),
                           "tempoWithin4Percent": False}}
        s = j["score"]
        if cond == "clean":
            speed_audio += j["duration"]
            speed_cpu += cpu_s
        rows.append((name, cond, s["precision"], s["recall"], s["fMeasure"], j["tempo"],
                     s["trueTempo"], s["tempoWithin4Percent"]))
        print("%-20s %-8s P %.3f R %.3f F %.3f tempo %6.1f (true %6.1f) %s" %
              (name[:20], cond, s["precision"], s["recall"], s["fMeasure"], j["tempo"],
               s["trueTempo"], "ok" if s["tempoWithin4Percent"] else "WRONG"), flush=True)

def summary(label, sel):
    if not sel:
        return
    f = [r[4] for r in sel]
    ok = sum(1 for r in sel if r[7])
    print("%-10s songs %3d  mean F %.3f  min F %.3f  tempo within 4%% %d/%d (%.0f %%)" %
          (label, len(sel), sum(f) / len(f), min(f), ok, len(sel), 100.0 * ok / len(sel)))

print()
summary("clean", [r for r in rows if r[1] == "clean"])
summary("degraded", [r for r in rows if r[1] != "clean"])
for c in conditions[1:]:
    summary(c, [r for r in rows if r[1] == c])
if speed_cpu > 0:
    print("speed: %.0f s of audio in %.2f s of CPU on one core: %.0fx real time" %
          (speed_audio, speed_cpu, speed_audio / speed_cpu))
PY
