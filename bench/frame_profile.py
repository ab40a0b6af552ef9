#!/usr/bin/env python3
"""Where the milliseconds of one frame go under Wine, on the two scenes of bench/compare_ffmpeg.py:
the moving scene (tests/e2e/moving_scene.cpp stepping every 200 ms) and a still desktop (one step of
the same scene kept) with a pointer that moves. recording_bench.exe profile times each step of a
frame alone on the current display: grab (screen copy and cursor, straight into the slot for the
GDI grabber), the comparison with the frame before, and alone the cursor, the row copy (of the
grabbers that read into a surface of their own), the colour conversion, the
frame write (conversion, x264, AVI write), a writer thread's start and end, the wake of a
long-lived writer and the AVI write of one coded frame's bytes; wall and process CPU milliseconds
per frame (the CPU figures move in steps of the system's clock tick: read them over many frames).

  VANT_OWN_DISPLAY=1 scripts/with-rig python3 bench/frame_profile.py [--frames 150]
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'support'))
import desktop as desk  # noqa: E402
import rig  # noqa: E402


def profile(env, frames, fps, work):
    out = rig.wine(os.path.join(rig.BUILD_DIR, 'recording_bench.exe'), 'profile', str(frames), str(fps),
                   'Z:' + os.path.join(work, 'profile.avi').replace('/', '\\'), timeout=frames + 120)
    rows = {}
    for line in out.stdout.decode().splitlines():
        parts = line.split()
        if len(parts) == 6 and parts[0] == 'profile':
            rows[parts[1]] = (float(parts[3]), float(parts[5]))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--frames', type=int, default=150)
    parser.add_argument('--fps', type=int, default=15)
    args = parser.parse_args()
    env = rig.rig_env()
    geometry = subprocess.run(['xdpyinfo'], env=env, capture_output=True, text=True).stdout
    size = tuple(int(x) for x in geometry.split('dimensions:')[1].split()[0].split('x'))
    work = tempfile.mkdtemp(prefix='vant-profile-')
    scene = subprocess.Popen([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'moving_scene.exe'), '20', '200'], env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    results = {}
    try:
        if scene.stdout.readline().strip() != 'ready':
            sys.exit('frame_profile: the scene did not start')
        rig.xdotool('mousemove', size[0] - 1, size[1] - 1)
        scene.stdin.write('animate\n')
        scene.stdin.flush()
        scene.stdout.readline()
        results['moving scene'] = profile(env, args.frames, args.fps, work)
        scene.stdin.write('show 3\n')
        scene.stdin.flush()
        scene.stdout.readline()
        mover = desk.pointer_mover(env, size, args.frames / args.fps + 30)
        try:
            results['still desktop, moving pointer'] = profile(env, args.frames, args.fps, work)
        finally:
            mover.kill()
            mover.wait(10)
    finally:
        if scene.poll() is None:
            scene.stdin.write('quit\n')
            scene.stdin.flush()
            try:
                scene.wait(timeout=10)
            except subprocess.TimeoutExpired:
                scene.kill()
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)
    names = list(next(iter(results.values())).keys())
    print(f'{size[0]}x{size[1]}, {args.fps} fps, {args.frames} frames; ms per frame, wall / process CPU')
    print('| step | ' + ' | '.join(results) + ' |')
    print('|---|' + '---:|' * len(results))
    for name in names:
        cells = [f'{r[name][0]:.2f} / {r[name][1]:.2f}' if name in r else '-' for r in results.values()]
        print(f'| {name} | ' + ' | '.join(cells) + ' |')


if __name__ == '__main__':
    main()
