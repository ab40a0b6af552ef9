#!/usr/bin/env python3
"""Decode check of the x264vfw driver: codec_stream_tool codes three seconds of desktop-like
frames at 1366x768 and 590x390, 32 and 24 bits, bottom-up and top-down, and a 2566x1446 still
desktop where only a small square jumps between the picture's edges (the blink case), through the system's
codec interface under Wine; ffmpeg and ffprobe on the host then decode every frame, check the
key frames and the colour description, decode each IDR frame alone, and the tool compares the
decoded pictures with the frames they came from (PSNR and the colours of known patches)."""

import hashlib
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import rig  # noqa: E402

# Bars. Luma against the exact conversion of the source measures the coding alone: the worst
# frame (the first key frame) reaches 41-43 dB, 38 dB is an RMS error of 3 of the 219 levels
# between black text and white paper, where one-pixel strokes keep their contrast. RGB against
# the source also carries the 4:2:0 chroma of coloured one-pixel edges (patch borders, title bar
# text), which no 4:2:0 stream keeps (35-40 dB here), hence 32 dB. Flat patches must come back
# within 4 of 255 per channel: decoding with the wrong matrix (BT.601) puts them 22 off and luma
# at 35 dB, the wrong range 20 off, so the colour description is checked as well as the flags.
# The blink case codes at QP 12, where a block's mean luma error stays near 1; its square left
# behind where it was (a block the coder took as unchanged) puts the block 10 or more off.
MAX_BLINK_BLOCK_ERROR = 4.0
MIN_PSNR_Y = 38.0
MIN_PSNR_RGB = 32.0
MAX_PATCH_ERROR = 4.0
EXPECTED_COLOUR = {"color_space": "bt709", "color_primaries": "bt709", "color_transfer": "iec61966-2-1",
                   "color_range": "tv", "pix_fmt": "yuv420p"}

here = os.path.dirname(os.path.abspath(__file__))
source_dir = os.environ.get("VANT_SOURCE_DIR", os.path.normpath(os.path.join(here, "..", "..")))
wine_exec = os.path.join(source_dir, "scripts", "wine-exec")


def run(args, **kw):
    return subprocess.run(args, check=False, capture_output=True, text=True, timeout=600, **kw)


def decode(h264, yuv):
    r = run(["ffmpeg", "-v", "error", "-y", "-f", "h264", "-i", h264, "-f", "rawvideo", "-pix_fmt", "yuv420p",
             "-fps_mode", "passthrough", yuv])
    return r.returncode == 0, r.stderr.strip()


def check_case(tool, work, name, width, height, frames, scene, failures):
    h264 = os.path.join(work, name + ".h264")
    meta = [list(map(int, line.split())) for line in open(os.path.join(work, name + ".frames"))]
    problems = []

    probe = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=codec_name,profile,pix_fmt,width,height,color_range,color_space,color_transfer,"
                 "color_primaries,chroma_location", "-of", "json", h264])
    stream = json.loads(probe.stdout)["streams"][0] if probe.returncode == 0 else {}
    for key, want in EXPECTED_COLOUR.items():
        if stream.get(key) != want:
            problems.append(f"{key} is {stream.get(key)}, not {want}")
    if (stream.get("width"), stream.get("height")) != (width, height):
        problems.append(f"size {stream.get('width')}x{stream.get('height')}")

    shown = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=key_frame,pict_type",
                 "-of", "csv=p=0", h264])
    rows = [line.split(",") for line in shown.stdout.split()]
    keys = [i for i, row in enumerate(rows) if row[0] == "1"]
    requested = [m[0] for m in meta if m[4] == 1]
    flagged = [m[0] for m in meta if m[3] == 1]
    if len(rows) != frames:
        problems.append(f"ffprobe sees {len(rows)} frames of {frames}")
    if keys != requested or flagged != requested:
        problems.append(f"key frames decoded {keys}, flagged {flagged}, requested {requested}")
    if any(row[1] != "I" for row in rows if row[0] == "1") or any(row[1] == "B" for row in rows):
        problems.append("picture types " + "".join(row[1] for row in rows))

    yuv = os.path.join(work, name + ".yuv")
    ok, err = decode(h264, yuv)
    frame_bytes = width * height * 3 // 2
    if not ok or os.path.getsize(yuv) != frames * frame_bytes:
        problems.append(f"ffmpeg decoded {os.path.getsize(yuv) if ok else 0} bytes: {err}")
        failures.append((name, problems))
        return None

    # Each IDR frame, cut out of the stream, decodes alone to the same picture.
    with open(h264, "rb") as f:
        data = f.read()
    with open(yuv, "rb") as f:
        decoded = f.read()
    for index, offset, size, key, _ in meta:
        if not key:
            continue
        alone = os.path.join(work, f"{name}-idr{index}.h264")
        with open(alone, "wb") as f:
            f.write(data[offset:offset + size])
        ok, err = decode(alone, alone + ".yuv")
        single = open(alone + ".yuv", "rb").read() if ok else b""
        want = decoded[index * frame_bytes:(index + 1) * frame_bytes]
        if hashlib.sha1(single).digest() != hashlib.sha1(want).digest():
            problems.append(f"IDR frame {index} alone decodes to {len(single)} bytes, not the same picture {err}")
        os.remove(alone)
        if ok:
            os.remove(alone + ".yuv")

    r = run([wine_exec, tool, "verify", rig.z_path(yuv), str(width), str(height), str(frames),
             stream.get("color_space", "bt709"), stream.get("color_range", "tv"), scene])
    os.remove(yuv)
    figures = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
    if r.returncode != 0 or "psnr_rgb_min" not in figures:
        problems.append(f"verify failed: {r.stdout} {r.stderr}")
        failures.append((name, problems))
        return None
    figures = {k: float(v) for k, v in figures.items()}
    if figures["psnr_y_min"] < MIN_PSNR_Y:
        problems.append(f"luma PSNR {figures['psnr_y_min']:.2f} dB below {MIN_PSNR_Y}")
    if figures["psnr_rgb_min"] < MIN_PSNR_RGB:
        problems.append(f"RGB PSNR {figures['psnr_rgb_min']:.2f} dB below {MIN_PSNR_RGB}")
    if figures["patch_error_max"] > MAX_PATCH_ERROR:
        problems.append(f"patch {int(figures['patch_worst'])} off by {figures['patch_error_max']:.2f}")
    if scene == "blink" and figures["block_error_max"] > MAX_BLINK_BLOCK_ERROR:
        problems.append(f"a block of frame {int(figures['block_worst_frame'])} is {figures['block_error_max']:.2f} "
                        f"off on average: left as it was")
    if problems:
        failures.append((name, problems))
    figures["kbit_per_s"] = len(data) * 8 / 1000 / (frames / 15.0)
    figures["profile"] = stream.get("profile")
    return figures


def main():
    tool = sys.argv[1]
    for program in ("ffmpeg", "ffprobe"):
        if shutil.which(program) is None:
            print(f"{program} is missing", file=sys.stderr)
            return 1
    work = rig.temporary_folder("vant-codec-decode-")
    try:
        r = run([wine_exec, tool, "encode", rig.z_path(work)])
        if r.returncode != 0:
            print(f"encode failed ({r.returncode}): {r.stdout}{r.stderr}", file=sys.stderr)
            return 1
        failures = []
        print(f"{'case':34} {'Y PSNR min/mean':>17} {'RGB PSNR min/mean':>19} {'patch err':>9} {'block err':>9} "
              f"{'kbit/s':>8} {'worst frame':>11}  profile")
        cases = [line.split() for line in open(os.path.join(work, "cases.txt"))]
        for name, width, height, _bits, _bottom_up, frames, scene in cases:
            f = check_case(tool, work, name, int(width), int(height), int(frames), scene, failures)
            if f:
                print(f"{name:34} {f['psnr_y_min']:8.2f}/{f['psnr_y_mean']:<8.2f} {f['psnr_rgb_min']:9.2f}/"
                      f"{f['psnr_rgb_mean']:<9.2f} {f['patch_error_max']:9.2f} {f['block_error_max']:9.2f} "
                      f"{f['kbit_per_s']:8.0f} {int(f['worst_frame']):11}  {f['profile']}")
        if len(cases) != 9:
            failures.append(("cases", [f"{len(cases)} cases coded, not 9"]))
        for name, problems in failures:
            for p in problems:
                print(f"FAIL {name}: {p}")
        return 1 if failures else 0
    finally:
        rig.remove_folder(work)


if __name__ == "__main__":
    sys.exit(main())
