#!/usr/bin/env python3
"""This recorder against ffmpeg's x11grab with libx264, on the same virtual display and the same
scenes, both with a tone recorded from the sound server: the moving scene (tests/e2e/moving_scene.cpp:
desktop-like content in known steps) and a still desktop (one step of it kept) with a pointer that
moves, as in a tutorial. The program runs as a user runs it (vant.exe under Wine, started
and stopped with tools/remote.exe); ffmpeg gets the program's codec defaults (preset veryfast,
tune zerolatency, CRF 20, a key frame every second, 4:2:0 in BT.709, MP3 sound at 128 kbit/s).
Printed side by side, per second of picture in each file: CPU seconds (the program's process
against ffmpeg's, then the Wine server, X server and sound server that each run also costs),
share of frames delivered (frames in the file against seconds times 15; for the program coded frames
and the frames it stored empty because nothing had changed, which it reports to the debugger at the
end of the recording), file size per minute,
and PSNR of the recorded frames against lossless captures of each step of the scene.

  VANT_CACHE=$PWD/.cache-bench VANT_OWN_DISPLAY=1 scripts/with-rig python3 bench/compare_ffmpeg.py \\
      [--seconds 60] [--scenes moving,still] [--readme]
Needs VANT_BUILD_DIR (default build/win32) with vant.exe, x264vfw.dll, remote.exe, wininfo.exe and
moving_scene.exe. --readme puts the table into README.md's "Comparison with ffmpeg x11grab".
"""
import argparse
import datetime
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'support'))
import desktop as desk  # noqa: E402
import media  # noqa: E402
import process_usage as usage  # noqa: E402
import program_report  # noqa: E402
import recorder as rec  # noqa: E402
import rig  # noqa: E402
import sound_player as play  # noqa: E402

with warnings.catch_warnings():
    warnings.simplefilter('ignore', DeprecationWarning)
    import audioop  # C-speed sums of squares over whole frames

FPS = 15
STATES, PERIOD_MS = 20, 200  # a new step every 3 frames, the loop every 4 s
EVERY = 3  # quality from every third written frame
SMALL = (64, 36)
TICKS = os.sysconf('SC_CLK_TCK')
README_HEADING = '## Comparison with ffmpeg x11grab'
STILL_STEP = 3  # the still desktop: one step of the moving scene, kept
SCENES = {'moving': 'Moving scene', 'still': 'Still desktop, moving pointer'}


def cpu_seconds(pid):
    """User and system time of a process and its waited-for children."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
    except OSError:
        return 0.0
    return sum(int(x) for x in fields[11:15]) / TICKS


def process_of(name, env_key=None, env_value=None):
    """The pid of a running process by its command name, optionally by a value in its environment."""
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/comm') as f:
                if not f.read().strip().startswith(name):  # wineserver32 on 32-bit-only installs
                    continue
            if env_key:
                with open(f'/proc/{entry}/environ', 'rb') as f:
                    if f'{env_key}={env_value}'.encode() not in f.read().split(b'\0'):
                        continue
            return int(entry)
        except OSError:
            continue
    return None


def read_pid(path):
    try:
        with open(path) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


class Shared:
    """The servers both recorders lean on: their CPU time over one run."""

    def __init__(self, env):
        rig_dir = os.path.dirname(rig.RIG_ENV)
        display = env['DISPLAY'].lstrip(':').split('.')[0]
        self.pids = {
            'Wine server': process_of('wineserver', 'WINEPREFIX', env['WINEPREFIX']),
            'X server': read_pid(os.path.join(rig_dir, 'xvfb.pid')) or self._xvfb(display),
            'sound server': read_pid(os.path.join(rig_dir, 'pulse.pid')),
        }

    @staticmethod
    def _xvfb(display):
        for entry in os.listdir('/proc'):
            try:
                with open(f'/proc/{entry}/cmdline', 'rb') as f:
                    args = f.read().split(b'\0')
                if args and args[0].endswith(b'Xvfb') and f':{display}'.encode() in args:
                    return int(entry)
            except (OSError, ValueError):
                continue
        return None

    def snapshot(self):
        return {name: cpu_seconds(pid) if pid else float('nan') for name, pid in self.pids.items()}


def grab_screen(env, size):
    """One lossless picture of the display (RGB24 bytes)."""
    w, h = size
    r = subprocess.run(['ffmpeg', '-v', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-video_size', f'{w}x{h}', '-i',
                        env['DISPLAY'] + '+0,0', '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                       env=env, capture_output=True, timeout=60, check=True)
    return r.stdout


def small(rgb, size):
    """A 64x36 grey version of a frame, to tell the scene's steps apart quickly."""
    w, h = size
    r = subprocess.run(['ffmpeg', '-v', 'error', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-video_size', f'{w}x{h}', '-i',
                        '-', '-vf', f'scale={SMALL[0]}:{SMALL[1]}:flags=area', '-f', 'rawvideo', '-pix_fmt', 'gray',
                        '-'], input=rgb, capture_output=True, timeout=60, check=True)
    return r.stdout


def signed16(frame):
    """Bytes 0..255 as 16-bit samples -128..127, so that differences of two frames do not wrap."""
    return audioop.mul(audioop.lin2lin(audioop.bias(frame, 1, -128), 1, 2), 2, 1 / 256)


def mse(a16, b16):
    d = audioop.add(a16, audioop.mul(b16, 2, -1.0), 2)
    rms = audioop.rms(audioop.lin2lin(d, 2, 4), 4) / 65536.0
    return rms * rms


def psnr(error):
    return 99.0 if error <= 1e-10 else 10 * math.log10(255 * 255 / error)


def decoded(path, size, vf):
    """Every EVERY-th written frame of a file through the filter given (BT.709, TV range in both files)."""
    select = f'select=not(mod(n\\,{EVERY})),scale=in_color_matrix=bt709:in_range=tv,'
    p = subprocess.Popen(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v:0', '-fps_mode', 'passthrough', '-vf',
                          select + vf, '-f', 'rawvideo', '-'], stdout=subprocess.PIPE)
    while True:
        chunk = p.stdout.read(size)
        if len(chunk) < size:
            break
        yield chunk
    p.stdout.close()
    p.wait(timeout=60)


def quality(path, size, references, top):
    """PSNR (RGB) of sampled frames against the step of the scene each shows best, over the rows from
    top down: the program's control window above them stays in its own recording only."""
    w, h = size
    steps = list(decoded(path, SMALL[0] * SMALL[1], f'scale={SMALL[0]}:{SMALL[1]}:flags=area,format=gray'))
    full = [signed16(r['full'][top * w * 3:]) for r in references]
    values = []
    for index, frame in enumerate(decoded(path, w * (h - top) * 3, f'crop={w}:{h - top}:0:{top},format=rgb24')):
        if index >= len(steps):
            break
        guess = min(range(len(references)), key=lambda k: mse(signed16(steps[index]), references[k]['small16']))
        own = signed16(frame)
        # A frame taken during a step's repaint may match a neighbour better.
        best = min(mse(own, full[k % len(full)]) for k in (guess - 1, guess, guess + 1))
        values.append(psnr(best))
    return values


def probe_video(path):
    """(seconds of picture, frames written): the program's file has a position for every frame time,
    empty where no frame came; ffmpeg's file (frames passed through) only the frames it got."""
    info = media.ffprobe(path)
    video = next(x for x in info['streams'] if x['codec_type'] == 'video')
    written = [x for x in media.packet_times(path) if x[1] > 0]
    if video.get('nb_frames', 'N/A') != 'N/A' and path.endswith('.avi'):
        return int(video['nb_frames']) / FPS, len(written)
    return float(info['format']['duration']), len(written)


def run_vant(env, seconds, shared, pointer):
    before = rec.desktop_recordings()
    program = rec.Program()
    window = program.wait_window()
    if window is None:
        program.kill()
        raise RuntimeError('the control window did not appear')
    time.sleep(2.0)  # start-up work over
    # Under Wine the program has no cursor image to draw until the pointer has been over one of its
    # windows, as it has for a user who clicked Start.
    rig.xdotool('mousemove', window.left + window.width // 2, window.top + window.height // 2)
    time.sleep(0.5)
    pointer()
    pid = usage.unix_pid(program)
    cpu0, shared0 = cpu_seconds(pid), shared.snapshot()
    recorder = rec.Recorder(window)
    t0 = time.monotonic()
    recorder.start()
    time.sleep(seconds / 2)
    during = usage.sample(window.pid, pid)
    time.sleep(max(0.0, t0 + seconds - time.monotonic()))
    recorder.stop()
    t1 = time.monotonic()
    if not recorder.wait_finished(timeout=120):
        raise RuntimeError('the recording did not finish')
    cpu1, shared1 = cpu_seconds(pid), shared.snapshot()
    window = desk.find_window('#32770', rec.CAPTION) or window
    program.close()
    made = rec.wait_new_recording(before)
    if len(made) != 1:
        raise RuntimeError(f'expected one new recording, found {made}')
    return {'path': made[0], 'seconds': t1 - t0, 'cpu': cpu1 - cpu0,
            'unchanged': program_report.unchanged_frames(made[0]),
            'shared': {k: shared1[k] - shared0[k] for k in shared0}, 'memory': during['workingset'],
            'covered': window.top + window.height}


def run_ffmpeg(env, seconds, size, shared, out):
    w, h = size
    command = ['ffmpeg', '-v', 'error', '-y', '-f', 'x11grab', '-framerate', str(FPS), '-video_size', f'{w}x{h}',
               '-draw_mouse', '1', '-i', env['DISPLAY'] + '+0,0', '-f', 'pulse', '-i', 'vsink.monitor', '-t',
               str(seconds), '-map', '0:v', '-map', '1:a', '-c:v', 'libx264', '-preset', 'veryfast', '-tune',
               'zerolatency', '-crf', '20', '-g', str(FPS), '-vf',
               'scale=out_color_matrix=bt709:out_range=tv,format=yuv420p', '-colorspace', 'bt709', '-color_primaries',
               'bt709', '-color_trc', 'bt709', '-color_range', 'tv', '-fps_mode', 'passthrough', '-c:a', 'libmp3lame',
               '-b:a', '128k', '-ar', '44100', '-ac', '2', out]
    shared0 = shared.snapshot()
    t0 = time.monotonic()
    process = subprocess.Popen(command, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    t1 = time.monotonic()
    shared1 = shared.snapshot()
    if process.returncode != 0:
        raise RuntimeError(f'ffmpeg failed ({process.returncode})')
    return {'path': out, 'seconds': min(t1 - t0, seconds), 'cpu': usage.ru_utime + usage.ru_stime,
            'shared': {k: shared1[k] - shared0[k] for k in shared0}, 'memory': usage.ru_maxrss * 1024}


def summarise(run, size, references, top):
    seconds, written = probe_video(run['path'])
    values = quality(run['path'], size, references, top)
    unchanged = run.get('unchanged', 0)
    return {
        'cpu': run['cpu'] / seconds,
        'shared': {k: x / seconds for k, x in run['shared'].items()},
        'delivered': (written + unchanged) / (seconds * FPS),
        'written': written,
        'unchanged': unchanged,
        'size': os.path.getsize(run['path']) / usage.MB / (seconds / 60),
        'psnr_mean': sum(values) / len(values) if values else float('nan'),
        'psnr_min': min(values) if values else float('nan'),
        'psnr_frames': len(values),
        'memory': run['memory'] / usage.MB,
        'seconds': seconds,
        'wall': run['seconds'],
    }


def table(ours, theirs):
    rows = [('CPU s per recorded s: the recorder', f'{ours["cpu"]:.3f}', f'{theirs["cpu"]:.3f}')]
    for name in ours['shared']:
        rows.append((f'  + {name}', f'{ours["shared"][name]:.3f}', f'{theirs["shared"][name]:.3f}'))
    total = [x['cpu'] + sum(y for y in x['shared'].values() if y == y) for x in (ours, theirs)]
    rows.append(('  = in all', f'{total[0]:.3f}', f'{total[1]:.3f}'))
    rows.append(('ratio to ffmpeg: the recorder, in all', f'{ours["cpu"] / theirs["cpu"]:.2f}x, '
                 f'{total[0] / total[1]:.2f}x', '1x, 1x'))
    rows += [
        ('seconds of picture in the file', f'{ours["seconds"]:.2f} of {ours["wall"]:.2f}',
         f'{theirs["seconds"]:.2f} of {theirs["wall"]:.2f}'),
        ('frames delivered (of seconds x 15) (2)',
         f'{100 * ours["delivered"]:.1f} % ({ours["written"]}+{ours["unchanged"]})',
         f'{100 * theirs["delivered"]:.1f} % ({theirs["written"]})'),
        ('file size per minute', f'{ours["size"]:.2f} MB', f'{theirs["size"]:.2f} MB'),
        (f'PSNR against the screen, mean (min) of {ours["psnr_frames"]}/{theirs["psnr_frames"]} frames (1)',
         f'{ours["psnr_mean"]:.2f} dB ({ours["psnr_min"]:.2f})', f'{theirs["psnr_mean"]:.2f} dB ({theirs["psnr_min"]:.2f})'),
        ('resident memory of the recorder', f'{ours["memory"]:.0f} MB (midway)', f'{theirs["memory"]:.0f} MB (peak)'),
    ]
    width = max(len(r[0]) for r in rows)
    lines = [f'| {"":{width}} | {"Vant Recorder (Wine)":>24} | {"ffmpeg x11grab":>24} |',
             f'|{"-" * (width + 2)}|{"-" * 25}:|{"-" * 25}:|']
    lines += [f'| {a:{width}} | {b:>24} | {c_:>24} |' for a, b, c_ in rows]
    return '\n'.join(lines)


def machine():
    model = 'unknown CPU'
    with open('/proc/cpuinfo') as f:
        for line in f:
            if line.startswith('model name'):
                model = line.split(':', 1)[1].strip()
                break
    return f'{os.cpu_count()} logical CPUs (nproc {len(os.sched_getaffinity(0))}), {model}'


def update_readme(text):
    path = os.path.join(rig.SOURCE_DIR, 'README.md')
    with open(path) as f:
        readme = f.read()
    section = f'{README_HEADING}\n\n{text}\n'
    pattern = re.compile(re.escape(README_HEADING) + r'\n.*?(?=^## |\Z)', re.S | re.M)
    if pattern.search(readme):
        readme = pattern.sub(lambda _: section + '\n', readme, count=1).rstrip('\n') + '\n'
    else:
        readme = readme.rstrip('\n') + '\n\n' + section
    with open(path, 'w') as f:
        f.write(readme)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--seconds', type=float, default=60)
    parser.add_argument('--scenes', default='moving,still', help='moving, still or both')
    parser.add_argument('--readme', action='store_true')
    parser.add_argument('--keep', action='store_true', help='keep both recordings and print where they are')
    args = parser.parse_args()
    env = rig.rig_env()
    if rec.main_window() is not None:
        sys.exit('compare_ffmpeg: an instance of the program runs already on this display')
    geometry = subprocess.run(['xdpyinfo'], env=env, capture_output=True, text=True).stdout
    size = tuple(int(x) for x in re.search(r'dimensions:\s+(\d+)x(\d+)', geometry).groups())
    work = tempfile.mkdtemp(prefix='vant-compare-')
    shared = Shared(env)
    player = play.Player(env, play.tones(437, 1283, 0.25))
    scene = subprocess.Popen([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'moving_scene.exe'), str(STATES),
                              str(PERIOD_MS)], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)

    def tell(command):
        scene.stdin.write(command + '\n')
        scene.stdin.flush()
        scene.stdout.readline()

    runs = {}
    try:
        if scene.stdout.readline().strip() != 'ready':
            sys.exit('compare_ffmpeg: the scene did not start')
        rig.xdotool('mousemove', size[0] - 1, size[1] - 1)
        references = []
        for k in range(STATES):
            tell(f'show {k}')
            time.sleep(0.3)
            full = grab_screen(env, size)
            references.append({'full': full, 'small16': signed16(small(full, size))})
        for name in args.scenes.split(','):
            movers = []

            def pointer():
                """The scene's pointer: still in the corner, or moving round a circle."""
                if name == 'moving':
                    rig.xdotool('mousemove', size[0] - 1, size[1] - 1)
                else:
                    movers.append(desk.pointer_mover(env, size, args.seconds + 60))

            tell('animate' if name == 'moving' else f'show {STILL_STEP}')
            time.sleep(1.0)
            try:
                print(f'{SCENES[name]}: recording {args.seconds:.0f} s with the program ...', flush=True)
                ours = run_vant(env, args.seconds, shared, pointer)
                for mover in movers:
                    mover.kill()
                    mover.wait(10)
                movers.clear()
                pointer()
                print(f'{SCENES[name]}: recording {args.seconds:.0f} s with ffmpeg ...', flush=True)
                theirs = run_ffmpeg(env, args.seconds, size, shared, os.path.join(work, f'ffmpeg-{name}.mkv'))
            finally:
                for mover in movers:
                    mover.kill()
                    mover.wait(10)
            runs[name] = (ours, theirs)
            rig.xdotool('mousemove', size[0] - 1, size[1] - 1)
    finally:
        scene.stdin.write('quit\n') if scene.poll() is None else None
        try:
            scene.stdin.flush()
            scene.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            scene.kill()
        player.stop()
    print('measuring ...', flush=True)
    tables = []
    top = 0
    for name, (ours, theirs) in runs.items():
        top = min(size[1] - 2, max(0, ours['covered'] + 1) // 2 * 2)
        a, b = summarise(ours, size, references, top), summarise(theirs, size, references, top)
        if args.keep:
            print('recordings:', ours['path'], theirs['path'])
        else:
            os.remove(ours['path'])
            os.remove(theirs['path'])
        tables.append(f'{SCENES[name]}:\n\n' + table(a, b))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')
    intro = (f'bench/compare_ffmpeg.py on {stamp}, {machine()}: Xvfb {size[0]}x{size[1]}, {FPS} frames per second, '
             f'{args.seconds:.0f} s of each scene with a tone from the sound server: the moving scene '
             f'(tests/e2e/moving_scene.cpp, a new step every {PERIOD_MS} ms) and a still desktop (its step '
             f'{STILL_STEP} kept) with a pointer that moves round a circle 20 times a second; the pointer has been '
             f'over the program\'s window before its recording, so that it has a cursor to draw. ffmpeg with libx264 '
             f'preset veryfast, tune zerolatency, CRF 20, a key frame every second, MP3 at 128 kbit/s, like the '
             f'program\'s defaults.')
    note = (f'(1) Of the rows from {top} down: the program\'s control window, above them, is in its own '
            f'recording only. Frames are matched to the nearest of the scene\'s {STATES} steps, captured '
            f'losslessly with x11grab beforehand. The scene is a Wine program too: both runs include Wine '
            f'server and X server time for it.')
    note2 = ('(2) The program\'s frames are coded frames + frames stored empty because the screen had not '
             'changed since the frame before (a player shows the frame before again); positions the program '
             'missed are empty too but not counted.')
    run = ('Made with `VANT_CACHE=$PWD/.cache-bench VANT_OWN_DISPLAY=1 scripts/with-rig python3 bench/compare_ffmpeg.py '
           '--readme` (a display of its own, so that nothing else draws on it).')
    text = '\n\n'.join([textwrap.fill(intro, 110)] + tables +
                        [textwrap.fill(note, 110), textwrap.fill(note2, 110), textwrap.fill(run, 110)])
    print()
    print(text)
    if args.readme:
        update_readme(text)
        print('\nREADME.md updated.')


if __name__ == '__main__':
    main()
