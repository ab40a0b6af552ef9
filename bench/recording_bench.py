"""Whole recordings on changing desktop content, against ffmpeg's x11grab with libx264.

For each display size (1366x768, 1920x1080) an Xvfb of that size with a Wine prefix of its own,
the video_scene program (coloured blocks, text, a moving square), and for each rate (15, 25,
30 fps): a recording of SECONDS through the real capture loop (recording_bench.exe record), then
ffmpeg's x11grab of the same display for the same time with libx264 at the recorder's settings
(preset veryfast, tune zerolatency, CRF 20, a key frame every second, 4:2:0). Printed per case:
share of grid positions written (coded, or stored empty because the screen had not changed), CPU
seconds per recorded second, grab and encode ms per frame,
peak memory, file size per minute, and ffmpeg's figures with the recorder's as ratios to them.

With --profile N, each case also prints where the milliseconds of a frame go (recording_bench.exe
profile over N frames on the same scene: grab with and without the cursor, the pointer into the
slot, the comparison with the frame before, the conversion, the frame write; wall and CPU ms).

  python3 bench/recording_bench.py [--seconds 60] [--sizes 1366x768,1920x1080] [--rates 15,25,30]
                                   [--profile 0] [--only-profile]
Needs VANT_BUILD_DIR (default build/win32) with recording_bench.exe, x264vfw.dll, video_scene.exe.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
BUILD = os.environ.get('VANT_BUILD_DIR', os.path.join(SOURCE, 'build', 'win32'))
RIG = os.path.join(SOURCE, 'scripts', 'rig.sh')
TICKS = os.sysconf('SC_CLK_TCK')


def free_display():
    return next(n for n in range(200, 260)
                if not os.path.exists(f'/tmp/.X11-unix/X{n}') and not os.path.exists(f'/tmp/.X{n}-lock'))


def rig_env(cache, display):
    env = dict(os.environ, VANT_CACHE=cache, DISPLAY=display)
    env.pop('VANT_OWN_DISPLAY', None)
    return env


def wine_env(env):
    out = dict(env)
    with open(os.path.join(env['VANT_CACHE'], 'rig', 'env')) as f:
        for line in f:
            if line.startswith('export ') and '=' in line:
                k, val = line[7:].strip().split('=', 1)
                out[k] = val.strip('"')
    out['LANG'] = out['LC_ALL'] = out.get('VANT_LANG', 'C')
    return out


class Sampler:
    """CPU time and peak resident memory of a process tree's main process, sampled until it ends."""

    def __init__(self, pid):
        self.pid = pid
        self.cpu = 0.0
        self.peak = 0

    def sample(self):
        try:
            with open(f'/proc/{self.pid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            self.cpu = (int(fields[11]) + int(fields[12])) / TICKS
            with open(f'/proc/{self.pid}/status') as f:
                for line in f:
                    if line.startswith('VmHWM:'):
                        self.peak = max(self.peak, int(line.split()[1]) * 1024)
        except (OSError, IndexError):
            pass


def run_sampled(args, env, timeout):
    p = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    s = Sampler(p.pid)
    end = time.time() + timeout
    while p.poll() is None and time.time() < end:
        s.sample()
        time.sleep(0.2)
    out = p.communicate(timeout=60)[0].decode()
    return out, s


def video_stats(path, fps):
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_packets', '-show_entries',
                          'packet=size', '-of', 'csv=p=0', path], capture_output=True).stdout.decode().split()
    sizes = [int(x) for x in out if x.strip()]
    written = len([x for x in sizes if x > 0])
    info = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-select_streams', 'v:0', '-of',
                                      'json', '-count_frames', path], capture_output=True).stdout or b'{}')
    stream = (info.get('streams') or [{}])[0]
    frames = int(stream.get('nb_read_frames') or written)
    # The AVI stream's length counts every grid position, also those left empty (which ffprobe
    # does not list as packets).
    positions = int(stream.get('nb_frames') or 0) or len(sizes)
    return written, positions, frames


def bench_size(size, rates, seconds, profile=0, only_profile=False):
    width, height = (int(x) for x in size.split('x'))
    display = f':{free_display()}'
    xvfb = subprocess.Popen(['Xvfb', display, '-screen', '0', f'{width}x{height}x24', '-nolisten', 'tcp'],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cache = os.path.join(BUILD, f'bench-rig-{size}')
    env = rig_env(cache, display)
    results = []
    try:
        for _ in range(50):
            if subprocess.run(['xdpyinfo'], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        subprocess.run([RIG, 'up'], env=env, check=True, timeout=300)
        wenv = wine_env(env)
        wine = os.path.join(SOURCE, 'scripts', 'wine-exec')
        scene = subprocess.Popen([wine, os.path.join(BUILD, 'video_scene.exe')], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        for line in scene.stdout:
            if line.startswith(b'ready'):
                break
        time.sleep(1.0)
        work = tempfile.mkdtemp(prefix='recording-bench-')
        for fps in rates:
            if profile:
                out = subprocess.run([wine, os.path.join(BUILD, 'recording_bench.exe'), 'profile', str(profile),
                                      str(fps), 'Z:' + os.path.join(work, 'profile.avi').replace('/', '\\')], env=env,
                                     capture_output=True, timeout=profile + 300).stdout.decode()
                for line in out.splitlines():
                    if line.startswith('profile'):
                        print(f'{size} {fps} fps: {line}', flush=True)
            if only_profile:
                continue
            avi = os.path.join(work, f'vant-{size}-{fps}.avi')
            out, s = run_sampled([wine, os.path.join(BUILD, 'recording_bench.exe'), 'record', str(seconds), str(fps),
                                  'Z:' + avi.replace('/', '\\')], env, seconds + 120)
            written, positions, _ = video_stats(avi, fps)
            # Frames stored empty because nothing had changed count as delivered: a player shows
            # the frame before, which is what the screen showed.
            said = out.split()
            unchanged = int(said[said.index('unchanged') + 1]) if 'unchanged' in said else 0
            written += unchanged
            recorded = max(positions, 1) / fps  # seconds on the grid, set-up excluded
            grab = subprocess.run([wine, os.path.join(BUILD, 'recording_bench.exe'), 'grab', '100'], env=env,
                                  capture_output=True).stdout.decode().split()
            enc = subprocess.run([wine, os.path.join(BUILD, 'recording_bench.exe'), 'encode', '100', str(fps),
                                  'Z:' + os.path.join(work, 'encode.avi').replace('/', '\\')], env=env,
                                 capture_output=True).stdout.decode().split()
            vant = {
                'written': written / max(positions, 1), 'positions': positions, 'cpu': s.cpu / recorded,
                'grab_ms': float(grab[1]) if len(grab) > 1 else float('nan'),
                'encode_ms': float(enc[1]) if len(enc) > 1 else float('nan'),
                'peak_mb': s.peak / 2**20, 'mb_per_min': os.path.getsize(avi) / 2**20 * 60 / seconds,
            }
            mkv = os.path.join(work, f'ffmpeg-{size}-{fps}.mkv')
            out, f = run_sampled(['ffmpeg', '-v', 'error', '-y', '-f', 'x11grab', '-framerate', str(fps),
                                  '-video_size', size, '-draw_mouse', '1', '-i', display, '-t', str(seconds),
                                  '-c:v', 'libx264', '-preset', 'veryfast', '-tune', 'zerolatency', '-crf', '20',
                                  '-g', str(fps), '-pix_fmt', 'yuv420p', mkv], env, seconds + 120)
            _, _, frames = video_stats(mkv, fps)
            ffmpeg = {'written': frames / (seconds * fps), 'cpu': f.cpu / seconds, 'peak_mb': f.peak / 2**20,
                      'mb_per_min': os.path.getsize(mkv) / 2**20 * 60 / seconds}
            results.append((size, fps, vant, ffmpeg))
            report([results[-1]])
        scene.kill()
    finally:
        subprocess.run([RIG, 'down'], env=env, timeout=120)
        xvfb.terminate()
        xvfb.wait(10)
    return results


def report(results):
    for size, fps, v, f in results:
        print(f'{size} {fps} fps: recorder {v["written"]:.1%} of grid positions written ({v["positions"]} positions), '
              f'CPU {v["cpu"]:.2f} s per s, grab {v["grab_ms"]:.1f} ms, encode {v["encode_ms"]:.1f} ms per frame, '
              f'peak {v["peak_mb"]:.0f} MB, {v["mb_per_min"]:.1f} MB per minute')
        print(f'{"":{len(size)}} {fps} fps: ffmpeg x11grab {f["written"]:.1%} of frames, CPU {f["cpu"]:.2f} s per s, '
              f'peak {f["peak_mb"]:.0f} MB, {f["mb_per_min"]:.1f} MB per minute; recorder/ffmpeg: CPU '
              f'{v["cpu"] / f["cpu"] if f["cpu"] else float("nan"):.2f}, memory {v["peak_mb"] / f["peak_mb"] if f["peak_mb"] else float("nan"):.2f}, '
              f'size {v["mb_per_min"] / f["mb_per_min"] if f["mb_per_min"] else float("nan"):.2f}', flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--seconds', type=int, default=60)
    parser.add_argument('--sizes', default='1366x768,1920x1080')
    parser.add_argument('--rates', default='15,25,30')
    parser.add_argument('--profile', type=int, default=0, help='frames of a stage profile per case (0: none)')
    parser.add_argument('--only-profile', action='store_true', help='the stage profile alone, no recordings')
    a = parser.parse_args()
    # The machine may be shared: its load beside the figures says how far they can be compared.
    print('load average at start: %.2f %.2f %.2f' % os.getloadavg(), flush=True)
    for size in a.sizes.split(','):
        bench_size(size, [int(r) for r in a.rates.split(',')], a.seconds, a.profile, a.only_profile)
    print('load average at end: %.2f %.2f %.2f' % os.getloadavg(), flush=True)


if __name__ == '__main__':
    main()
