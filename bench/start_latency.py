"""Start latency of recordings: from the remote Start to the grab of the recording's first frame.

Starts the program (vant.exe of --exe-dir, default the build) under the rig, then start_probe.exe
(tests/e2e/start_probe.cpp)
shows a colour tick every 10 ms over the whole screen, posts the remote Start, keeps ticking for
--seconds, posts Stop and waits; --recordings times. The first recording's Start comes --first-delay
seconds after the control window appeared (0: at once, while the program may still be proving its
grabbers). For each recording's file it prints: the tick that its first frame shows, hence the time
from Start to that frame's grab (to within one tick), the first frame's position in the stream, and
the frames written.

  VANT_OWN_DISPLAY=1 scripts/with-rig python3 bench/start_latency.py [--exe-dir DIR] [--first-delay S]
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support'))
import desktop as desk  # noqa: E402
import media  # noqa: E402
import recorder as rec  # noqa: E402
import rig  # noqa: E402
import scene as sc  # noqa: E402
import wine_prefix as wp  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))


def first_frame(path):
    """(position, mean RGB of a 32x32 block at the centre, frames) of the first written frame."""
    written = [p for p in media.packet_positions(path) if p[0] is not None and p[1] > 0]
    size = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height',
                           '-of', 'csv=p=0', path], capture_output=True, timeout=60).stdout.decode().split(',')
    w, h = int(size[0]), int(size[1])
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24',
                          '-'], capture_output=True, timeout=60).stdout
    total = [0, 0, 0]
    for y in range(h // 2 - 16, h // 2 + 16):
        for x in range(w // 2 - 16, w // 2 + 16):
            o = (y * w + x) * 3
            for k in range(3):
                total[k] += raw[o + k]
    mean = tuple(t / 1024 for t in total)
    return (written[0][0] if written else None), mean, len(written)


def run(exe_dir, first_delay, recordings, seconds):
    env = rig.rig_env()
    work = tempfile.mkdtemp(prefix='vant-start-bench-')
    for name in ('vant.exe', 'x264vfw.dll'):
        shutil.copy(os.path.join(exe_dir, name), work)
    before = set(glob.glob(os.path.join(wp.desktop_dir(), '*.avi')))
    program = subprocess.Popen([rig.WINE_EXEC, os.path.join(work, 'vant.exe')], cwd=work, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not rig.wait_for(lambda: desk.find_window('#32770', rec.CAPTION), 30):
            raise RuntimeError('no control window')
        time.sleep(first_delay)
        probe = subprocess.run([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'start_probe.exe'), str(recordings),
                                str(seconds), '2500'], env=env, capture_output=True,
                               timeout=60 + recordings * (seconds + 5))
        lines = probe.stdout.decode().splitlines()
    finally:
        window = desk.find_window('#32770', rec.CAPTION)
        if window:
            desk.post(window, desk.WM_SYSCOMMAND, desk.SC_CLOSE, 0)
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    runs = []
    for line in lines:
        f = line.split()
        if f[0] == 'start':
            runs.append({'start': int(f[1]), 'ticks': {}})
        elif f[0] == 'tick':
            runs[-1]['ticks'][int(f[1]) % 2048] = int(f[2])
    files = sorted(set(glob.glob(os.path.join(wp.desktop_dir(), '*.avi'))) - before)
    results = []
    for i, (r, path) in enumerate(zip(runs, files)):
        position, colour, written = first_frame(path)
        tick = sc.tick_of(colour)
        if tick is None or tick not in r['ticks']:
            latency = None
        else:
            latency = (r['ticks'][tick] - r['start'], r['ticks'].get(tick + 1, r['ticks'][tick] + 10) - r['start'])
        results.append((i, latency, position, tick, written))
        os.remove(path)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe-dir', default=rig.BUILD_DIR)
    parser.add_argument('--first-delay', type=float, default=2.0)
    parser.add_argument('--recordings', type=int, default=4)
    parser.add_argument('--seconds', type=int, default=3)
    parser.add_argument('--label', default='')
    a = parser.parse_args()
    results = run(a.exe_dir, a.first_delay, a.recordings, a.seconds)
    for i, latency, position, tick, written in results:
        which = 'first' if i == 0 else f'later {i}'
        shown = 'unknown' if latency is None else f'{latency[0]}..{latency[1]} ms'
        print(f'{a.label}{which} recording (first Start {a.first_delay:.1f} s after the window): Start to first grab '
              f'{shown}, first frame at position {position} shows tick {tick}, {written} frames in '
              f'{a.seconds} s', flush=True)


if __name__ == '__main__':
    main()
