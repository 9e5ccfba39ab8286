#!/usr/bin/env bash
# Fidelity of XM playback against a peer player, openmpt123 (Debian package
# openmpt123): both render each song to 44100 Hz 16-bit stereo, and for every
# song the script prints the correlation of the two loudness envelopes (RMS
# of both channels in 50 ms windows), then the median and the lowest; a second
# column lines the renders up again every 10 s first (openmpt123 rounds ticks
# to whole frames and drifts ahead). A few single-feature files written here
# check the fundamental frequency (within 0.5 %).
#
# usage: bench/fidelity.sh [--tune PATH] [--seconds MAX] [SONG.xm ...]
# Without songs, renders every file in ../shared/xm/songs/. Exit code 1 when a
# frequency check fails or a render fails.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tune="$root/build/default/tools/tune"
max_seconds=600
songs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tune) tune=$2; shift 2 ;;
    --seconds) max_seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) songs+=("$1"); shift ;;
  esac
done
if [ ${#songs[@]} -eq 0 ]; then
  for f in "$root/../shared/xm/songs/"*.xm; do songs+=("$f"); done
fi
command -v openmpt123 >/dev/null || { echo "fidelity.sh: openmpt123 is not installed (apt-get install openmpt123)" >&2; exit 1; }
[ -x "$tune" ] || { echo "fidelity.sh: $tune not found; build first" >&2; exit 1; }

exec python3 - "$tune" "$max_seconds" "${songs[@]}" <<'PY'
import array, math, os, shutil, statistics, struct, subprocess, sys, tempfile

tune, max_seconds, songs = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
RATE = 44100


def run(argv):
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError(" ".join(argv) + ": " + r.stderr.decode(errors="replace").strip())


def read_pcm(path):
    """Interleaved 16-bit stereo samples of a raw file or a WAV file."""
    with open(path, "rb") as f:
        b = f.read()
    if b[:4] == b"RIFF":
        at = 12
        while at + 8 <= len(b):
            n = struct.unpack_from("<I", b, at + 4)[0]
            if b[at:at + 4] == b"data":
                b = b[at + 8:at + 8 + n]
                break
            at += 8 + n + (n & 1)
    a = array.array("h")
    a.frombytes(b[:len(b) // 4 * 4])
    if sys.byteorder != "little":
        a.byteswap()
    return a


def render_peer(song, tmp, seconds=None):
    copy = os.path.join(tmp, "peer_" + os.path.basename(song))
    shutil.copyfile(song, copy)
    argv = ["openmpt123", "-q", "--render", "--output-type", "raw", "--samplerate", "44100",
            "--channels", "2", "--no-float", "--filter", "2", "--dither", "0", "--force"]
    if seconds is not None:
        argv += ["--end-time", str(seconds)]
    run(argv + [copy])
    return read_pcm(copy + ".raw")


def render_ours(song, tmp, seconds):
    out = os.path.join(tmp, "ours_" + os.path.basename(song) + ".raw")
    run([tune, "render", song, "-o", out, "--seconds", str(int(math.ceil(seconds)))])
    return read_pcm(out)


def loudness(pcm, frames):
    """RMS of both channels in 50 ms windows over the first `frames` frames."""
    w = RATE // 20
    out = []
    for start in range(0, frames - w + 1, w):
        seg = pcm[2 * start:2 * (start + w)]
        out.append(math.sqrt(sum(v * v for v in seg) / len(seg)))
    return out


def aligned_correlation(peer, ours, frames):
    """The same correlation after lining the two renders up again every 10 s
    (best shift within 150 ms, on 5 ms windows): openmpt123 rounds a tick
    down to whole frames where our render loop keeps the fraction, so its
    render runs up to 0.1 % fast and drifts ahead over a long song."""
    w = RATE // 200
    def rms5(pcm):
        return [math.sqrt(sum(v * v for v in pcm[2 * s:2 * (s + w)]) / (2 * w)) for s in range(0, frames - w + 1, w)]
    a, b = rms5(peer), rms5(ours)
    seg, shifted = 2000, []
    for s in range(0, len(a), seg):
        n = min(seg, len(a) - s)
        best = (-2.0, 0)
        for lag in range(-30, 31):
            if n >= 3 and 0 <= s + lag and s + lag + n <= len(b):
                c = correlation(a[s:s + n], b[s + lag:s + lag + n])
                if c == c and c > best[0]:
                    best = (c, lag)
        part = b[max(0, s + best[1]):s + best[1] + n]
        shifted.extend(part + [0.0] * (n - len(part)))
    def to50(x):
        return [math.sqrt(sum(v * v for v in x[i:i + 10]) / 10) for i in range(0, len(x) - 9, 10)]
    return correlation(to50(a), to50(shifted))


def correlation(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    sab = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    saa = sum((x - ma) ** 2 for x in a)
    sbb = sum((y - mb) ** 2 for y in b)
    return sab / math.sqrt(saa * sbb) if saa > 0 and sbb > 0 else float("nan")


def fundamental(pcm, t0, t1):
    """Frequency from upward zero crossings of left + right between two times."""
    first = last = None
    count = 0
    prev = pcm[2 * int(t0 * RATE)] + pcm[2 * int(t0 * RATE) + 1]
    for i in range(int(t0 * RATE) + 1, min(len(pcm) // 2, int(t1 * RATE))):
        v = pcm[2 * i] + pcm[2 * i + 1]
        if prev < 0 <= v:
            t = i - 1 + (-prev) / (v - prev)
            first = t if first is None else first
            last = t
            count += 1
        prev = v
    return (count - 1) * RATE / (last - first) if count > 1 else 0.0


# ---- single-feature files: one held note of a 64-point sine ----------------

def xm_file(path, rel, fine, note, wide=False, vib=(0, 0, 0, 0)):
    sine = [int(round(100 * math.sin(2 * math.pi * k / 64))) for k in range(64)]
    if wide:
        sine = [v * 256 for v in sine]
    head = b"Extended Module: " + b"fidelity".ljust(20) + b"\x1a" + b"fidelity.sh".ljust(20)
    head += struct.pack("<HI", 0x104, 276)
    head += struct.pack("<8H", 1, 0, 1, 1, 1, 1, 6, 125) + bytes(256)
    cells = bytes([0x83, note, 1]) + bytes([0x80]) * 63
    pat = struct.pack("<IBHH", 9, 0, 64, len(cells)) + cells
    ins = struct.pack("<I", 263) + b"sine".ljust(22, b"\0") + b"\0" + struct.pack("<HI", 1, 40)
    ins += bytes(96) + bytes(96) + bytes(8) + bytes([0, 0]) + bytes(vib) + struct.pack("<H", 0) + bytes(22)
    data, prev = b"", 0
    for v in sine:
        data += struct.pack("<h", v - prev) if wide else bytes([(v - prev) & 0xFF])
        prev = v
    smp = struct.pack("<III", len(data), 0, len(data)) + bytes([64, fine & 0xFF, 1 | (16 if wide else 0), 128,
                                                               rel & 0xFF, 0]) + b"sine".ljust(22, b"\0")
    with open(path, "wb") as f:
        f.write(head + pat + ins + smp + data)
    return 8363 * 2 ** ((note - 49 + rel + (fine >> 3) / 16) / 12) / 64  # FT2 tunes in 1/16 semitones


# High notes: the mixer's step (1/1024 point a frame, rounded down to even)
# is fine enough there for 0.5 %; at low steps it flattens notes by up to
# 2/step, which the engine defines.
FEATURES = [  # name, relative note, fine tune, note, 16-bit
    ("C-6", 0, 0, 73, False),
    ("rel +19 fine -50", 19, -50, 61, False),
    ("rel -5 fine +100, 16-bit", -5, 100, 85, True),
    ("rel +12 fine +127", 12, 127, 73, False),
    ("rel -17 fine -128, 16-bit", -17, -128, 96, True),
    ("auto-vibrato sine, centre", 0, 0, 73, False),
]

failed = False
with tempfile.TemporaryDirectory() as tmp:
    print("Fundamental frequency, single-feature files (window 0.5 to 2.5 s):")
    print(f"{'file':30} {'expected':>9} {'openmpt123':>10} {'tune':>9} {'tune/peer':>9}")
    for name, rel, fine, note, wide in FEATURES:
        path = os.path.join(tmp, "feature.xm")
        vib = (0, 0, 15, 4) if name.startswith("auto-vibrato") else (0, 0, 0, 0)
        expected = xm_file(path, rel, fine, note, wide, vib)
        try:
            peer = render_peer(path, tmp, 3)
            ours = render_ours(path, tmp, 3)
        except RuntimeError as e:
            print(f"{name:30} render failed: {e}")
            failed = True
            continue
        t1 = 2.56 if vib[2] else 2.5
        t0 = 0.0 if vib[2] else 0.5
        fp, fo = fundamental(peer, t0, t1), fundamental(ours, t0, t1)
        ratio = fo / fp if fp else float("nan")
        ok = abs(ratio - 1) <= 0.005
        failed |= not ok
        print(f"{name:30} {expected:9.2f} {fp:10.2f} {fo:9.2f} {ratio:9.4f} {'' if ok else 'FAIL'}")

    print()
    print("Loudness envelopes, RMS in 50 ms windows:")
    print(f"{'song':30} {'seconds':>8} {'correlation':>11} {'realigned':>9}")
    results = []
    for song in songs:
        name = os.path.basename(song)
        try:
            peer = render_peer(song, tmp)
            seconds = min(len(peer) / 2 / RATE, max_seconds)
            ours = render_ours(song, tmp, seconds)
        except RuntimeError as e:
            print(f"{name:30} render failed: {e}")
            failed = True
            continue
        frames = int(min(seconds * RATE, len(peer) // 2, len(ours) // 2))
        c = correlation(loudness(peer, frames), loudness(ours, frames))
        r = aligned_correlation(peer, ours, frames)
        results.append((c, r))
        print(f"{name:30} {frames / RATE:8.1f} {c:11.4f} {r:9.4f}")
    if results:
        for label, pick in (("median", statistics.median), ("lowest", min)):
            print(f"{label:30} {'':8} {pick(c for c, _ in results):11.4f} {pick(r for _, r in results):9.4f}")
sys.exit(1 if failed else 0)
PY
