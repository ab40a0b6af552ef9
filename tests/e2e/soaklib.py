"""Pieces the long-run tests share: the program's handles and memory read from outside
(wininfo procinfo for the Windows side, /proc for the private memory Wine does not report),
a flatness check over the samples, one recording by the remote tool, and the checks every
recorded file gets from ffprobe and ffmpeg."""
import json
import os
import shutil
import subprocess
import time

import vantlib as v
import controlslib as c

FPS = 15
FRAME = 1.0 / FPS
RATE = 44100
MB = 1 << 20


def unix_pid(program):
    """The Linux process running vant.exe (wine-exec ends in an exec, but look down the tree to be sure)."""
    pending, seen = [program.process.pid], set()
    while pending:
        pid = pending.pop()
        seen.add(pid)
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                if b'vant.exe' in f.read():
                    return pid
        except OSError:
            continue
        for entry in os.listdir('/proc'):
            if entry.isdigit() and int(entry) not in seen:
                try:
                    with open(f'/proc/{entry}/stat') as f:
                        if int(f.read().rsplit(')', 1)[1].split()[1]) == pid:
                            pending.append(int(entry))
                except OSError:
                    pass
    return None


def sample(window_pid, linux_pid):
    """{'handles', 'workingset', 'private'}: handles and working set as Windows reports them to another
    process; private bytes from Linux (anonymous resident plus swapped), as Wine reports none."""
    code, lines = v.wininfo('procinfo', window_pid)
    if code != 0 or not lines:
        raise RuntimeError(f'wininfo procinfo {window_pid} failed ({code})')
    fields = lines[0].split()
    values = {fields[i]: int(fields[i + 1]) for i in range(0, len(fields) - 1, 2)}
    status = {}
    with open(f'/proc/{linux_pid}/status') as f:
        for line in f:
            key, _, rest = line.partition(':')
            status[key] = rest.split()
    private = (int(status['RssAnon'][0]) + int(status.get('VmSwap', ['0'])[0])) * 1024
    return {'handles': values['handles'], 'workingset': values['workingset'], 'private': private,
            'threads': int(status['Threads'][0])}


def describe(samples):
    return '\n'.join(f'  {label:>10}: handles {s["handles"]:4d}  working set {s["workingset"] / MB:7.1f} MB  '
                     f'private {s["private"] / MB:7.1f} MB' for label, s in samples)


def growth(samples, key, lasting=False):
    """Rise of a quantity over the first sample, and the least-squares slope per sample. The rise is
    the largest one; with lasting, the one the last samples all keep (the lowest of the last three
    over the lowest of the first three): a leak lifts every later sample, a moment's buffer one."""
    values = [s[key] for _, s in samples]
    n = len(values)
    if lasting and n >= 6:
        rise = min(values[-3:]) - min(values[:3])
    else:
        rise = max(values) - values[0]
    mean_x, mean_y = (n - 1) / 2, sum(values) / n
    den = sum((i - mean_x) ** 2 for i in range(n)) or 1
    slope = sum((i - mean_x) * (y - mean_y) for i, y in enumerate(values)) / den
    return rise, slope


def probe(path):
    r = subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-show_format', '-of', 'json', path],
                       capture_output=True, text=True, timeout=300)
    return json.loads(r.stdout) if r.returncode == 0 and r.stdout else None


def video_packets(path):
    """(time, size) of the video stream's packets in file order; the demuxer leaves out the empty
    chunks of positions without a frame, their times come from the positions."""
    r = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=dts_time,size',
                        '-of', 'csv=p=0', path], capture_output=True, text=True, timeout=600)
    packets = []
    for line in r.stdout.split():
        f = line.split(',')
        if len(f) == 2 and f[1].isdigit():
            packets.append((float(f[0]) if f[0] != 'N/A' else None, int(f[1])))
    return packets


def sound_samples(path):
    """Number of stereo samples ffmpeg decodes from the sound stream, counted as they stream past."""
    p = subprocess.Popen(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a:0', '-f', 's16le', '-acodec', 'pcm_s16le',
                          '-'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    total = 0
    while chunk := p.stdout.read(1 << 20):
        total += len(chunk)
    p.stdout.close()
    p.wait(timeout=60)
    return total // 4


def decode_errors(path):
    """What ffmpeg says when it decodes every frame and sample of the file (nothing for a good file)."""
    r = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-f', 'null', '-'], capture_output=True, text=True,
                       timeout=1800)
    return (r.stderr.strip() or ('' if r.returncode == 0 else f'exit {r.returncode}'))


def check_file(path):
    """The facts of one recording that every long-run check looks at, and what is wrong with it."""
    problems = []
    info = probe(path)
    if info is None:
        return {'problems': ['ffprobe cannot read the file']}
    video = [s for s in info.get('streams', []) if s['codec_type'] == 'video']
    audio = [s for s in info.get('streams', []) if s['codec_type'] == 'audio']
    if len(video) != 1 or len(audio) != 1:
        return {'problems': [f'{len(video)} video and {len(audio)} sound streams']}
    if video[0]['codec_name'] != 'h264' or audio[0]['codec_name'] != 'mp3':
        problems.append(f'codecs {video[0]["codec_name"]}/{audio[0]["codec_name"]}')
    # The header's frame count is the picture's length; the demuxer lists only the written frames
    # (a position the grabber missed is an empty chunk).
    positions = int(video[0].get('nb_frames') or 0)
    written = [(t, size) for t, size in video_packets(path) if size > 0]
    picture = positions / FPS
    sound = sound_samples(path) / RATE
    errors = decode_errors(path)
    if errors:
        problems.append('ffmpeg: ' + errors[:300])
    if abs(sound - picture) >= FRAME:
        problems.append(f'sound {sound:.3f} s against picture {picture:.3f} s')
    if not written:
        problems.append('no frame written')
    delivered = (len(written) + v.unchanged_frames(path)) / max(positions, 1)  # unchanged frames are stored empty
    return {'problems': problems, 'picture': picture, 'sound': sound, 'frames': positions, 'written': len(written),
            'first': written[0][0] if written else None,
            'delivered': delivered, 'size': os.path.getsize(path), 'info': info}


class Recorder:
    """The program under test driven by the remote tool, as a user's script would."""

    def __init__(self, window):
        self.window = window
        self.start_text = v.decoded_text('StartAfterRecording')
        self.stop_text = v.decoded_text('StopAfterRecording')

    def start(self):
        return c.remote('start') == 0

    def stop(self):
        return c.remote('stop') == 0

    def wait_finished(self, timeout=60):
        """The file is complete once the recording thread has put the captions back."""
        return v.wait_for(lambda: v.control_text(self.window, c.IDC_START) == self.start_text and
                          v.control_text(self.window, c.IDC_STOP) == self.stop_text, timeout)


def keep(path, folder):
    """A copy of a failed recording among the test artifacts (the tests' clean-up removes the original)."""
    target = os.path.join(v.ARTIFACTS, folder)
    os.makedirs(target, exist_ok=True)
    shutil.copy(path, target)
    return os.path.join(target, os.path.basename(path))


def wait_new_recording(before, timeout=10):
    found = v.wait_for(lambda: sorted(c.desktop_recordings() - before), timeout)
    return found or []


def settle(seconds=1.0):
    # The sound side lets go of its buffers just after the captions change.
    time.sleep(seconds)
