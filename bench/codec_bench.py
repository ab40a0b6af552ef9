#!/usr/bin/env python3
"""Benchmark of the x264vfw codec driver against Debian's x264 program.

For 1366x768 and 1920x1080 desktop-like frames, codec_bench.exe (under Wine, through the
system's codec interface) times the BGR(A)-to-I420 conversion and the compress calls per preset
and thread count and writes its streams and its I420 input; the x264 program then codes the
same I420 frames natively with the same settings. Printed per configuration: conversion ms per
frame, compress and encode ms per frame, frames per second, bitrate, PSNR of both, and the
speed ratio driver / x264 program. A CRF sweep of the default preset backs the default quality.

    bench/codec_bench.py [BUILD_DIR]     (BUILD_DIR holds codec_bench.exe and x264vfw.dll)

Needs the package x264 (installed here with apt-get when missing) and ffmpeg."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

PRESETS = ["ultrafast", "superfast", "veryfast", "faster"]
THREADS = [1, 2, 4, 8, 0]  # 0: the default, from the pixels per second (ChooseSliceThreads)
SIZES = [(1366, 768), (1920, 1080)]
FRAMES = 60  # four seconds at 15 frames per second
FPS = 15
KEYINT = 15  # the recorder asks for a key frame every second
DEFAULT_PRESET = 2
DEFAULT_CRF = 20
CRF_SWEEP = [16, 18, 20, 23, 26]
RUNS = 3

here = os.path.dirname(os.path.abspath(__file__))
source_dir = os.path.normpath(os.path.join(here, ".."))
wine_exec = os.path.join(source_dir, "scripts", "wine-exec")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def ensure_x264():
    if shutil.which("x264"):
        return True
    print("installing Debian's x264 program (package x264)", file=sys.stderr)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends", "x264"], env=env,
                   check=False, stdout=subprocess.DEVNULL)
    return shutil.which("x264") is not None


def run_driver(exe, work, width, height, crf, configs):
    args = [wine_exec, exe, windows_path(work), str(width), str(height), str(FRAMES), str(crf * 10)]
    args += [f"{p}:{t}" for p, t in configs]
    r = subprocess.run(args, capture_output=True, text=True, timeout=1800)
    if r.returncode != 0:
        raise SystemExit(f"codec_bench.exe failed: {r.stdout}{r.stderr}")
    convert, compress = {}, {}
    for line in r.stdout.splitlines():
        fields = dict(f.split("=") for f in line.split()[2:] if "=" in f)
        if line.startswith("convert"):
            convert = {k: float(v) for k, v in fields.items()}
        elif line.startswith("compress") and "mean_ms" in fields:
            compress[(int(fields["preset"]), int(fields["threads"]))] = {
                k: float(v) for k, v in fields.items() if k not in ("preset", "threads")}
    return convert, compress


def run_x264(src, out, width, height, preset, threads, crf):
    args = ["x264", "--preset", PRESETS[preset], "--tune", "zerolatency", "--crf", str(crf),
            "--keyint", str(KEYINT), "--min-keyint", "1", "--scenecut", "0", "--bframes", "0",
            "--rc-lookahead", "0", "--sync-lookahead", "0", "--no-mbtree", "--sliced-threads",
            "--threads", str(threads if threads else min(os.cpu_count() or 1, 4)), "--fps", str(FPS),
            "--colorprim", "bt709", "--transfer", "iec61966-2-1", "--colormatrix", "bt709", "--range", "tv",
            "--chromaloc", "1", "--input-csp", "i420", "--input-res", f"{width}x{height}", "-o", out, src]
    best = 0.0
    for _ in range(RUNS):  # the best of RUNS, as on the driver's side
        r = subprocess.run(args, capture_output=True, text=True, timeout=1800)
        m = re.search(r"encoded (\d+) frames, ([\d.]+) fps", r.stderr)
        if r.returncode != 0 or not m:
            raise SystemExit(f"x264 failed: {r.stderr[-2000:]}")
        best = max(best, float(m.group(2)))
    return best


def psnr(stream, src, width, height):
    r = subprocess.run(["ffmpeg", "-v", "info", "-nostats", "-f", "h264", "-i", stream, "-f", "rawvideo",
                        "-pix_fmt", "yuv420p", "-s", f"{width}x{height}", "-i", src, "-lavfi",
                        "[0:v]settb=1/15,setpts=N[a];[1:v]settb=1/15,setpts=N[b];[a][b]psnr", "-f", "null", "-"],
                       capture_output=True, text=True, timeout=600)
    m = re.search(r"PSNR y:([\d.inf]+) u:([\d.inf]+) v:([\d.inf]+) average:([\d.inf]+) min:([\d.inf]+)",
                  r.stderr)
    return (float(m.group(1)), float(m.group(4)), float(m.group(5))) if m else (0.0, 0.0, 0.0)


def kbits(path):
    return os.path.getsize(path) * 8 / 1000 / (FRAMES / FPS)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("VANT_BUILD_DIR", os.path.join(source_dir, "build", "win32"))
    exe = os.path.join(build, "codec_bench.exe")
    if not os.path.exists(exe):
        raise SystemExit(f"{exe} is missing: build the target codec_bench")
    if not ensure_x264():
        raise SystemExit("the x264 program is missing and could not be installed (package x264)")
    version = subprocess.run(["x264", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    print(f"x264 program: {version}; {FRAMES} frames at {FPS} fps, key frame every {KEYINT}, "
          f"tune zerolatency, CRF {DEFAULT_CRF}; ratio = driver encode fps / x264 program fps")
    configs = [(p, t) for p in range(len(PRESETS)) for t in THREADS]
    work = tempfile.mkdtemp(prefix="vant-codec-bench-")
    try:
        for width, height in SIZES:
            size = f"{width}x{height}"
            convert, compress = run_driver(exe, work, width, height, DEFAULT_CRF, configs)
            src = os.path.join(work, f"src-{size}.yuv")
            path = "AVX2" if convert["avx2"] else "SSE2"
            print(f"\n{size}: conversion BGRA->I420 ({path}) {convert['32bit_mean_ms']:.2f} ms/frame, best "
                  f"{convert['32bit_best_ms']:.2f} (frames not in cache); frame in cache {convert['warm_best_ms']:.2f}, "
                  f"SSE2 path {convert['sse2_best_ms']:.2f}, plain C++ path {convert['plain_best_ms']:.2f}; "
                  f"24-bit BGR {convert['24bit_mean_ms']:.2f}")
            print(f"{'preset':10} {'thr':>4} {'compress ms':>11} {'encode ms':>9} {'fps':>7} {'kbit/s':>7} "
                  f"{'PSNR Y':>7} | {'x264 fps':>8} {'kbit/s':>7} {'PSNR Y':>7} | {'ratio':>5} {'w/ conv':>7}")
            for (p, t) in configs:
                c = compress[(p, t)]
                stream = os.path.join(work, f"vfw-{size}-{p}-{t}.h264")
                native = os.path.join(work, f"x264-{size}-{p}-{t}.h264")
                cli_fps = run_x264(src, native, width, height, p, t, DEFAULT_CRF)
                encode_ms = c["mean_ms"] - convert["32bit_mean_ms"]
                fps = 1000.0 / encode_ms
                py, _, _ = psnr(stream, src, width, height)
                ny, _, _ = psnr(native, src, width, height)
                print(f"{PRESETS[p]:10} {t if t else 'def':>4} {c['mean_ms']:11.2f} {encode_ms:9.2f} {fps:7.1f} "
                      f"{kbits(stream):7.0f} {py:7.2f} | {cli_fps:8.1f} {kbits(native):7.0f} {ny:7.2f} | "
                      f"{fps / cli_fps:5.2f} {1000.0 / c['mean_ms'] / cli_fps:7.2f}")
                os.remove(stream)
                os.remove(native)
            os.remove(src)

        width, height = SIZES[0]
        size = f"{width}x{height}"
        print(f"\nCRF sweep, {size}, {PRESETS[DEFAULT_PRESET]}, default threads (the default is CRF {DEFAULT_CRF}):")
        print(f"{'CRF':>4} {'kbit/s':>7} {'PSNR Y':>7} {'min frame':>9} {'compress ms':>11}")
        for crf in CRF_SWEEP:
            _, compress = run_driver(exe, work, width, height, crf, [(DEFAULT_PRESET, 0)])
            stream = os.path.join(work, f"vfw-{size}-{DEFAULT_PRESET}-0.h264")
            y, _, low = psnr(stream, os.path.join(work, f"src-{size}.yuv"), width, height)
            c = compress[(DEFAULT_PRESET, 0)]
            print(f"{crf:4} {kbits(stream):7.0f} {y:7.2f} {low:9.2f} {c['mean_ms']:11.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
