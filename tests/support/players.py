"""Recordings through readers that the project did not write: ffmpeg (probe, strict decode, seeks),
GStreamer, VLC's and MPlayer's own AVI readers, MediaInfo, and the system's AVIFile library under
Wine (tests/wine/avifile_reader.cpp). One table of recordings x readers x checks:

  open       the file opens and plays through without a warning of the reader's
  durations  the reader's durations of picture and sound agree with the file's positions
  positions  the reader counts the video positions the file has; the first one is a key frame
  seek-mid   a seek to the middle: decodes cleanly from there, picture and sound together after it
  seek-end   the same near the end

A cell is 'ok', '-' (the reader cannot tell) or what went wrong."""

import json
import os
import re
import subprocess

import rig

CHECKS = ('open', 'durations', 'positions', 'seek-mid', 'seek-end')
# Sound and picture may differ by up to a frame at either end, and a reader's duration may round.
DURATION_SLACK = 0.15
# After a seek the reader's sound clock and picture may differ by this much once settled.
AV_SLACK = 0.1


class Recording:
    def __init__(self, name, path, fps, sound):
        self.name, self.path, self.fps, self.sound = name, path, fps, sound
        self.positions, self.first_key, self.seconds, self.sound_seconds = probe(path)


def run(args, timeout=120, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, errors='replace', timeout=timeout, **kwargs)


def start(packet):
    """A packet's time: its presentation time, or its decoding time where it has none."""
    t = packet.get('pts_time', packet.get('dts_time'))
    return float(t) if t not in (None, 'N/A') else 0.0


def probe(path):
    """The file's own facts, by ffprobe: video positions, whether position 0 is a key frame, the
    picture's and the sound's durations in seconds (from the packets)."""
    r = run(['ffprobe', '-v', 'error', '-show_entries', 'packet=stream_index,pts_time,dts_time,duration_time,flags',
             '-show_entries', 'stream=index,codec_type,nb_frames', '-of', 'json', path], timeout=300)
    data = json.loads(r.stdout or '{}')
    kinds = {s['index']: s['codec_type'] for s in data.get('streams', [])}
    positions = next((int(s.get('nb_frames') or 0) for s in data.get('streams', []) if s['codec_type'] == 'video'), 0)

    def end(p):
        return start(p) + float(p.get('duration_time') or 0)

    video = [p for p in data.get('packets', []) if kinds.get(p['stream_index']) == 'video']
    audio = [p for p in data.get('packets', []) if kinds.get(p['stream_index']) == 'audio']
    first_key = bool(video) and start(video[0]) == 0.0 and 'K' in video[0]['flags']
    seconds = max((end(p) for p in video), default=0.0)
    sound = max((end(p) for p in audio), default=0.0)
    return positions, first_key, seconds, sound


def first_line(text):
    """A reader's complaint, without the addresses that change from run to run."""
    line = text.strip().splitlines()[0] if text.strip() else ''
    return re.sub(r' @ 0x[0-9a-f]+', '', line).strip()[:60]


def near(a, b, slack=DURATION_SLACK):
    return a is not None and b is not None and abs(a - b) <= slack


def durations_cell(rec, video, audio):
    if video is None:
        return '-'
    wanted = rec.positions / rec.fps
    if not near(video, wanted):
        return f'video {video:.3f} s of {wanted:.3f}'
    if rec.sound and not near(audio, wanted):
        return f'sound {audio if audio is not None else 0:.3f} s of {wanted:.3f}'
    return 'ok'


def seek_points(rec):
    return {'seek-mid': rec.seconds / 2, 'seek-end': max(0.0, rec.seconds - 2.0)}


# --- ffmpeg ---------------------------------------------------------------------------------------

def ffmpeg_row(rec):
    row = {}
    r = run(['ffprobe', '-v', 'warning', '-show_streams', '-of', 'json', rec.path])
    streams = json.loads(r.stdout or '{}').get('streams', [])
    d = run(['ffmpeg', '-v', 'warning', '-nostdin', '-err_detect', 'explode', '-xerror', '-i', rec.path,
             '-f', 'null', '-'], timeout=600)
    complaints = (r.stderr + d.stderr).strip()
    row['open'] = 'ok' if not complaints and d.returncode == 0 else first_line(complaints)
    # The streams' durations as ffmpeg gives them; its sound's from the packets, which the
    # header's byte count only estimates.
    video = next((float(x['duration']) for x in streams if x.get('codec_type') == 'video' and
                  x.get('duration') not in (None, 'N/A')), None)
    row['durations'] = durations_cell(rec, video, rec.sound_seconds if rec.sound else None)
    row['positions'] = 'ok' if rec.first_key else 'position 0 is not a key frame'
    for check, at in seek_points(rec).items():
        row[check] = ffmpeg_seek(rec, at)
    return row


def ffmpeg_seek(rec, at):
    d = run(['ffmpeg', '-v', 'warning', '-nostdin', '-err_detect', 'explode', '-xerror', '-ss', f'{at:.3f}',
             '-i', rec.path, '-t', '1.5', '-f', 'null', '-'])
    if d.stderr.strip() or d.returncode != 0:
        return first_line(d.stderr) if d.stderr.strip() else f'exit {d.returncode}'
    if not rec.sound:
        return 'ok'
    # The first packets from the seek point on: the sound must start where the picture does.
    p = run(['ffprobe', '-v', 'error', '-read_intervals', f'{at:.3f}%+#40', '-show_entries',
             'packet=codec_type,pts_time,dts_time', '-of', 'json', rec.path])
    packets = json.loads(p.stdout or '{}').get('packets', [])
    v = [start(x) for x in packets if x.get('codec_type') == 'video']
    a = [start(x) for x in packets if x.get('codec_type') == 'audio']
    if not v or not a:
        return 'no packets after the seek'
    if abs(min(a) - min(v)) > 0.5:
        return f'sound from {min(a):.2f} s, picture from {min(v):.2f} s'
    return 'ok'


# --- GStreamer ------------------------------------------------------------------------------------

def gstreamer_row(rec):
    row = dict.fromkeys(CHECKS, '-')
    r = run(['gst-launch-1.0', '-q', 'filesrc', f'location={rec.path}', '!', 'decodebin', 'name=d', 'd.', '!',
             'queue', '!', 'fakesink', 'sync=false'] + (['d.', '!', 'queue', '!', 'fakesink', 'sync=false']
                                                          if rec.sound else []), timeout=600)
    text = (r.stdout + r.stderr).strip()
    bad = [line for line in text.splitlines() if 'WARNING' in line or 'ERROR' in line]
    row['open'] = 'ok' if r.returncode == 0 and not bad else (bad[0][:60] if bad else f'exit {r.returncode}')
    info = run(['gst-discoverer-1.0', '-v', rec.path])
    m = re.search(r'Duration: (\d+):(\d+):([\d.]+)', info.stdout)
    if m:
        seconds = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
        row['durations'] = durations_cell(rec, seconds, seconds if rec.sound else None)
    return row


# --- VLC ------------------------------------------------------------------------------------------

def vlc_complaints(rec, start=None, stop=None):
    args = ['cvlc', '-I', 'dummy', '--vout=dummy', '--aout=dummy', '--play-and-exit', '--no-media-library',
            '--verbose=1', '--demux=avi']
    if start is not None:
        args += [f'--start-time={start:.3f}', f'--stop-time={stop:.3f}']
    r = run(args + [rec.path], timeout=300, env=dict(os.environ, HOME=os.environ.get('TMPDIR', '/tmp')))
    lines = [line for line in r.stderr.splitlines()
             if re.search(r'\b(avi|main) (demux|decoder|input)? ?(warning|error)', line)
             and 'cannot' not in line.lower() or 'avi demux error' in line]
    return lines


def vlc_row(rec):
    row = dict.fromkeys(CHECKS, '-')
    bad = vlc_complaints(rec, 0.0, min(rec.seconds, 4.0))
    row['open'] = 'ok' if not bad else bad[0][:60]
    for check, at in seek_points(rec).items():
        bad = vlc_complaints(rec, at, at + 1.5)
        row[check] = 'ok' if not bad else bad[0][:60]
    return row


# --- MPlayer --------------------------------------------------------------------------------------

def mplayer(rec, *args, timeout=120):
    return run(['mplayer', '-nolirc', '-noconsolecontrols', '-nomouseinput', '-vo', 'null', '-ao', 'null',
                '-demuxer', 'avi', *args, rec.path], timeout=timeout, stdin=subprocess.DEVNULL)


MPLAYER_WARNINGS = re.compile(r'non-interleaved|too many (audio|video) packets|header missing|error', re.I)


def mplayer_row(rec):
    row = dict.fromkeys(CHECKS, '-')
    r = mplayer(rec, '-identify', '-frames', '0')
    text = r.stdout + r.stderr
    bad = [line for line in text.splitlines() if MPLAYER_WARNINGS.search(line)]
    row['open'] = 'ok' if r.returncode == 0 and not bad else (bad[0].strip()[:60] if bad else f'exit {r.returncode}')
    m = re.search(r'ID_LENGTH=([\d.]+)', text)
    if m:
        row['durations'] = durations_cell(rec, float(m.group(1)), float(m.group(1)) if rec.sound else None)
    for check, at in seek_points(rec).items():
        row[check] = mplayer_seek(rec, at)
    return row


def mplayer_seek(rec, at):
    r = mplayer(rec, '-ss', f'{at:.3f}', '-endpos', '1.8')
    text = r.stdout + r.stderr
    bad = [line.strip() for line in re.split(r'[\r\n]', text) if MPLAYER_WARNINGS.search(line)]
    if bad:
        return bad[0][:60]
    if not rec.sound:
        return 'ok'
    status = [(float(a), float(v), float(d)) for a, v, d in
              re.findall(r'A:\s*(-?[\d.]+)\s+V:\s*(-?[\d.]+)\s+A-V:\s*(-?[\d.]+)', text)]
    if not status:
        return 'no playback status after the seek'
    # The sound clock right after the seek, and sound against picture once it has settled.
    if status[0][0] < at - 0.5:
        return f'sound clock {status[0][0]:.2f} s after a seek to {at:.2f} s'
    settled = [s for s in status if s[1] >= at + 0.5] or status[-1:]
    worst = max(abs(s[2]) for s in settled)
    return 'ok' if worst <= AV_SLACK else f'A-V {worst:+.3f} s after the seek'


# --- MediaInfo ------------------------------------------------------------------------------------

def mediainfo_row(rec):
    row = dict.fromkeys(CHECKS, '-')
    r = run(['mediainfo', '--Output=JSON', rec.path])
    tracks = json.loads(r.stdout or '{}').get('media', {}).get('track', [])
    general = next((t for t in tracks if t.get('@type') == 'General'), {})
    video = next((t for t in tracks if t.get('@type') == 'Video'), {})
    audio = next((t for t in tracks if t.get('@type') == 'Audio'), {})
    if not general:
        row['open'] = 'not read'
        return row
    if rec.sound and general.get('Interleaved') != 'Yes':
        row['open'] = f'Interleaved: {general.get("Interleaved")}'
    else:
        row['open'] = 'ok'

    def seconds(track):
        return float(track['Duration']) if track.get('Duration') else None

    row['durations'] = durations_cell(rec, seconds(video), seconds(audio) if rec.sound else None)
    count = int(video.get('FrameCount') or 0)
    row['positions'] = 'ok' if count == rec.positions else f'{count} frames of {rec.positions}'
    return row


# --- AVIFile under Wine ---------------------------------------------------------------------------

def avifile_row(rec, wine, reader, env):
    row = dict.fromkeys(CHECKS, '-')
    r = run([wine, reader, rig.z_path(rec.path)], env=env, timeout=120)
    lines = r.stdout.splitlines()
    fault = re.search(r'Unhandled (page fault|exception)[^\n]*', r.stderr)
    if fault or not any(line.startswith('done') for line in lines):
        row['open'] = re.sub(r' at address.*', '', fault.group(0)) if fault else f'exit {r.returncode}'
        return row
    row['open'] = 'ok' if r.returncode == 0 else next((x for x in lines if 'hr=0x8' in x), f'exit {r.returncode}')
    def fields(line):
        return dict(kv.split('=', 1) for kv in line.split()[2:] if '=' in kv)

    def each(kind):
        return {line.split()[1]: fields(line) for line in lines if line.startswith(kind + ' ')}

    streams, formats, indexed = each('stream'), each('format'), each('indexed')
    vids = next((k for k, s in streams.items() if s.get('type') == 'vids'), None)
    auds = next((k for k, s in streams.items() if s.get('type') == 'auds'), None)
    if vids is None:
        return row
    v = streams[vids]
    video = int(v['length']) * int(v['scale']) / int(v['rate'])
    audio = None
    if auds is not None and int(formats[auds].get('bytespersecond', 0)) > 0:
        # The library counts a byte stream's samples at the sound's own rate: timed by its bytes.
        a = streams[auds]
        audio = int(a['length']) * int(a['samplesize']) / int(formats[auds]['bytespersecond'])
    row['durations'] = durations_cell(rec, video, audio if rec.sound else None)
    k = fields(next((line for line in lines if line.startswith('keys ')), 'keys x'))
    held = int(indexed.get(vids, {}).get('through', 0))
    if int(v['length']) != rec.positions:
        row['positions'] = f'{v["length"]} positions of {rec.positions}'
    elif k.get('first') != '0':
        row['positions'] = f'first key frame at {k.get("first")}'
    else:
        # An AVI 1.0 reader sees the first RIFF of a longer file.
        part = '' if held == rec.positions else f', first RIFF: {held} of {rec.positions}'
        row['positions'] = f'ok ({k.get("count")} keys{part})'
    reads = [line for line in lines if line.startswith('read ')]
    failed = [line for line in reads if 'hr=0x00000000' not in line]
    row['seek-mid'] = row['seek-end'] = 'ok' if reads and not failed else (failed[0][:60] if failed else '-')
    return row


def table(recordings, wine=None, avifile_reader=None, wine_env=None):
    """Every recording through every reader: a list of (recording, reader, {check: cell})."""
    readers = [('ffmpeg', ffmpeg_row), ('GStreamer', gstreamer_row), ('VLC', vlc_row), ('MPlayer', mplayer_row),
               ('MediaInfo', mediainfo_row)]
    if avifile_reader:
        readers.append(('AVIFile', lambda rec: avifile_row(rec, wine, avifile_reader, wine_env)))
    rows = []
    for rec in recordings:
        for name, read in readers:
            try:
                cells = read(rec)
            except subprocess.TimeoutExpired:
                cells = dict.fromkeys(CHECKS, 'timed out')
            rows.append((rec.name, name, cells))
    return rows


def failures(rows):
    return [(rec, reader, check, cell) for rec, reader, cells in rows for check, cell in cells.items()
            if cell != '-' and not cell.startswith('ok')]


def render(rows):
    widths = [max(len(r[0]) for r in rows), max(len(r[1]) for r in rows)]
    cells = {check: max([len(check)] + [len(r[2][check]) for r in rows]) for check in CHECKS}
    head = f'{"recording":<{widths[0]}}  {"reader":<{widths[1]}}  ' + '  '.join(f'{c:<{cells[c]}}' for c in CHECKS)
    out = [head, '-' * len(head)]
    for rec, reader, row in rows:
        out.append(f'{rec:<{widths[0]}}  {reader:<{widths[1]}}  ' +
                   '  '.join(f'{row[c]:<{cells[c]}}' for c in CHECKS))
    return '\n'.join(out)


def main(argv):
    """players.py NAME=PATH:FPS:SOUND... prints the table for recordings made elsewhere, with the
    AVIFile column when the build has its reader (run it through scripts/with-rig)."""
    recordings = []
    for arg in argv:
        name, rest = arg.split('=', 1)
        path, fps, sound = rest.rsplit(':', 2)
        recordings.append(Recording(name, path, int(fps), sound == '1'))
    reader = os.path.join(rig.BUILD_DIR, 'avifile_reader.exe')
    rows = table(recordings, rig.WINE_EXEC, reader if os.path.exists(reader) else None, rig.rig_env())
    print(render(rows))
    return 1 if failures(rows) else 0


if __name__ == '__main__':
    import sys
    sys.exit(main(sys.argv[1:]))
