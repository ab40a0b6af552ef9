#!/usr/bin/env python3
"""Processor time per recorded second of the sound side under Wine with one device against two
mixed, whole processes: audio_recording_tool (the real devices, the drift correction, the mix,
LAME and the AVI service, with a small picture) records SECONDS from a sound server of the bench's
own with two paced cards (0.3% fast and 0.3% slow, tests/support/paced_sources.py), once from the
first card alone and once from both; the tool's own CPU time (user + system, from wait4) and the
sound server's are read for each run. Prints a table; run it beside nothing else for clean
figures.
Usage: scripts/with-rig python3 bench/mix_cost.py build/win32 [seconds=60] [runs=2]"""

import math
import os
import array
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import paced_sources as ps  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def tone(hz, level, rate):
    step, scale = 2 * math.pi * hz / rate, level * 32767
    # One second made ahead and repeated with its phase carried on: the writer computes nothing.
    table = array.array("h", (int(scale * math.sin(step * n)) for n in range(2 * int(rate))))

    def signal(first, frames, _t):
        out = array.array("h", bytes(frames * 4))
        at = first % int(rate)
        out[0::2] = table[at:at + frames]
        out[1::2] = table[at:at + frames]
        return out.tobytes()
    return signal


def process_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def run(build, work, seconds, devices):
    sources = ps.PacedSources([("vmic", "VantMic", 0.003, tone(437, 0.25, 44100 * 1.003)),
                               ("vcomputer", "Monitor of VantComputer", -0.003, tone(1237, 0.1, 44100 * 0.997))])
    try:
        time.sleep(1.0)
        server_before = process_cpu(sources.server.process.pid)
        path = os.path.join(work, "bench.avi")
        command = ["wine", os.path.join(build, "audio_recording_tool.exe"), "Z:" + path.replace("/", "\\"),
                   str(seconds), "devices=" + "|".join(devices)]
        begin = time.monotonic()
        process = subprocess.Popen(command, env=sources.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        out = process.stdout.read().decode(errors="replace")
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - begin
        server = process_cpu(sources.server.process.pid) - server_before
        if process.returncode != 0 or "start" not in out:
            raise RuntimeError(f"the recording tool failed ({process.returncode}): {out}")
        os.remove(path)
        return usage.ru_utime + usage.ru_stime, server, wall, out
    finally:
        sources.close()


def main():
    build = sys.argv[1]
    args = dict(a.split("=", 1) for a in sys.argv[2:] if "=" in a)
    seconds = int(args.get("seconds", 60))
    runs = int(args.get("runs", 2))
    work = tempfile.mkdtemp(prefix="vant-bench-mix-")
    results = {"one device": [], "two devices mixed": []}
    try:
        for _ in range(runs):
            for name, devices in (("one device", ["VantMic"]),
                                  ("two devices mixed", ["VantMic", "Monitor of VantComputer"])):
                cpu, server, wall, out = run(build, work, seconds, devices)
                results[name].append((cpu, server))
                print(f"{name}: {seconds} s recorded, tool {cpu:.2f} s CPU, sound server {server:.2f} s, "
                      f"wall {wall:.1f} s", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"\nCPU s per recorded s ({seconds} s recordings, best of {runs}, {os.cpu_count()} CPUs, "
          f"a 32x24 picture at 15 fps beside the sound):")
    print(f"{'':>20} {'recording tool':>15} {'sound server':>13} {'in all':>8}")
    best = {}
    for name, figures in results.items():
        cpu, server = min(figures, key=lambda f: f[0] + f[1])
        best[name] = (cpu + server) / seconds
        print(f"{name:>20} {cpu / seconds:15.4f} {server / seconds:13.4f} {best[name]:8.4f}")
    one, two = best["one device"], best["two devices mixed"]
    print(f"the second device and the mix: {two - one:+.4f} CPU s per recorded s ({two / one:.2f}x)")


if __name__ == "__main__":
    main()
