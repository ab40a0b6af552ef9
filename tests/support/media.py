"""Reading recorded files with readers we did not write (ffprobe, ffmpeg): the streams and their
headers, the video packets by position or time, decoded frames and pixels, the decoded sound and its
measures (frequency, level, onsets of clicks and beeps), the brightness of each frame (flashes),
and the whole-file checks the long runs and the sound tests make."""
import array
import json
import math
import os
import struct
import subprocess

import checklist
import program_report


FPS = 15
FRAME = 1.0 / FPS
RATE = 44100


def ffprobe(path):
    """ffprobe's streams and format of a file; {} when it cannot read the file."""
    r = subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-show_format', '-of', 'json', path],
                       capture_output=True, text=True, timeout=300)
    return json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else {}


def stream_kinds(path):
    """The codec_type of each stream of the file, in the file's order."""
    return [s['codec_type'] for s in ffprobe(path).get('streams', [])]


def video_stream(test, path):
    video = [s for s in ffprobe(path).get('streams', []) if s['codec_type'] == 'video']
    test.assertEqual(len(video), 1, 'one video stream in ' + path)
    test.assertEqual(video[0]['codec_name'], 'h264')
    return video[0]


def avi_stream_headers(path):
    """strh and strf bytes of each stream of the first RIFF of an AVI file."""
    with open(path, "rb") as f:
        data = f.read(1 << 20)
    streams = []

    def walk(at, end):
        while at + 8 <= end:
            fourcc, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
            body = at + 8
            if fourcc == b"LIST":
                kind = data[body:body + 4]
                if kind in (b"hdrl", b"strl"):
                    if kind == b"strl":
                        streams.append({})
                    walk(body + 4, body + size)
                elif kind == b"movi":
                    return
            elif fourcc in (b"strh", b"strf") and streams:
                streams[-1][fourcc.decode()] = data[body:body + size]
            at = body + size + (size & 1)

    walk(12, len(data))
    return streams


def strh_fields(strh):
    names = ["fccType", "fccHandler", "dwFlags", "wPriority", "wLanguage", "dwInitialFrames", "dwScale", "dwRate",
             "dwStart", "dwLength", "dwSuggestedBufferSize", "dwQuality", "dwSampleSize"]
    values = struct.unpack("<4s4sIHHIIIIIIII", strh[:48])
    fields = dict(zip(names, values))
    fields["rcFrame"] = struct.unpack("<4h", strh[48:56]) if len(strh) >= 56 else None
    return fields


EXPECTED_STRH = {"fccType": b"auds", "fccHandler": b"\0\0\0\0", "dwFlags": 1, "wPriority": 0, "wLanguage": 0,
                 "dwInitialFrames": 0, "dwScale": 1, "dwRate": 16000, "dwStart": 0, "dwQuality": 0xFFFFFFFF,
                 "dwSampleSize": 1, "rcFrame": (0, 0, 0, 0)}
EXPECTED_STRF = bytes.fromhex("5500" "0200" "44ac0000" "803e0000" "0100" "0000" "0c00" "0100" "02000000" "ab01" "0100"
                              "7105")


def check_format(path, name):
    info = ffprobe(path)
    checklist.check(bool(info), f"{name}: ffprobe reads the file")
    if not info:
        return None
    audio = [s for s in info["streams"] if s["codec_type"] == "audio"]
    video = [s for s in info["streams"] if s["codec_type"] == "video"]
    checklist.check(len(audio) == 1 and len(video) == 1, f"{name}: one audio and one video stream")
    if not audio or not video:
        return None
    a = audio[0]
    checklist.check((a["codec_name"], int(a["sample_rate"]), int(a["channels"])) == ("mp3", 44100, 2),
                    f"{name}: mp3, 44100 Hz, stereo ({a['codec_name']}, {a['sample_rate']}, {a['channels']})")
    headers = [h for h in avi_stream_headers(path) if h.get("strh", b"")[:4] == b"auds"]
    checklist.check(len(headers) == 1, f"{name}: one audio stream header")
    if headers:
        fields = strh_fields(headers[0]["strh"])
        wrong = {k: fields[k] for k, v in EXPECTED_STRH.items() if fields[k] != v}
        checklist.check(not wrong, f"{name}: audio stream header values {wrong or 'as specified'}")
        checklist.check(headers[0]["strf"] == EXPECTED_STRF, f"{name}: 30-byte MP3 format {headers[0]['strf'].hex()}")
        checklist.check(fields["dwLength"] > 0, f"{name}: audio stream length {fields['dwLength']} in the header")
    return info


def picture_duration(info):
    video = next(s for s in info["streams"] if s["codec_type"] == "video")
    return int(video["nb_frames"]) / FPS if video.get("nb_frames", "N/A") != "N/A" else float(video["duration"])


def packet_positions(path):
    """(position, size) of every packet of the video stream, positions in frames."""
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_packets', '-show_entries',
                          'packet=pts,dts,size', '-of', 'csv=p=0', path], capture_output=True, timeout=60)
    packets = []
    for line in out.stdout.decode().split():
        f = line.split(',')
        pos = f[0] if f[0] != 'N/A' else f[1]
        packets.append((int(pos) if pos != 'N/A' else None, int(f[2])))
    return packets


def written_positions(path):
    """The positions of the video stream that hold a frame (not an empty chunk)."""
    return [position for position, size in packet_positions(path) if position is not None and size > 0]


def packet_times(path):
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


def written_frames(path):
    """How many frames the recording delivered: the coded ones, and those the program stored empty
    because the screen had not changed (a player shows the frame before again). Positions that
    were missed are not counted."""
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=size', '-of',
                          'csv=p=0', path], capture_output=True, timeout=60)
    coded = sum(1 for l in out.stdout.decode().split() if l.strip().isdigit() and int(l) > 0)
    return coded + program_report.unchanged_frames(path)


def decoded_frames(path, width, height, every=1):
    """The decoded frames (every n-th of them), RGB24 bytes each."""
    # One frame per position of the 15 fps grid, as a player shows them: a frame stored empty
    # (nothing changed) repeats the one before.
    args = ['ffmpeg', '-v', 'error', '-i', path]
    select = f',select=not(mod(n\\,{every}))' if every > 1 else ''
    args += ['-vf', 'fps=15' + select, '-vsync', '0']
    out = subprocess.run(args + ['-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], capture_output=True, timeout=300)
    size = width * height * 3
    return [out.stdout[i:i + size] for i in range(0, len(out.stdout) - size + 1, size)]


def decoded_frames_at(path, indices, width, height):
    """The decoded frames of the given indices (decode order), as RGB24 bytes."""
    select = '+'.join(f'eq(n\\,{i})' for i in indices)
    out = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-vf', f'select={select}', '-vsync', '0',
                          '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], capture_output=True, timeout=120)
    size = width * height * 3
    return [out.stdout[i:i + size] for i in range(0, len(out.stdout) - size + 1, size)]


def pixel(frame, width, x, y):
    o = (y * width + x) * 3
    return frame[o], frame[o + 1], frame[o + 2]


def mean_colour(frame, width, left, top, size):
    total = [0, 0, 0]
    n = 0
    for y in range(top, top + size):
        for x in range(left, left + size):
            p = pixel(frame, width, x, y)
            for k in range(3):
                total[k] += p[k]
            n += 1
    return tuple(t / n for t in total)


def picture_frames(path):
    """(time in seconds, mean brightness 0..255) of every stored video frame."""
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=pts_time,size", "-of", "csv=p=0", path], capture_output=True, text=True, timeout=120)
    packets = [line.split(",") for line in r.stdout.split()]
    times = [float(p[0]) for p in packets if len(p) == 2 and int(p[1]) > 0]
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                        "rawvideo", "-pix_fmt", "gray", "-"], capture_output=True, timeout=300)
    info = ffprobe(path)
    video = next(s for s in info["streams"] if s["codec_type"] == "video")
    size = int(video["width"]) * int(video["height"])
    frames = [r.stdout[i:i + size] for i in range(0, len(r.stdout) - size + 1, size)]
    means = [sum(f) / size for f in frames]
    return list(zip(times, means)), len(times) == len(means)


def frame_times(path, timeout=900):
    """The time of every decoded frame of the video stream, as a player shows it."""
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries',
                          'frame=best_effort_timestamp_time', '-of', 'csv=p=0', path], capture_output=True, text=True,
                         timeout=timeout).stdout
    return [float(t.strip(',')) for t in out.split()]


def flash_starts(path, rect=(0, 0, 800, 500), timeout=900):
    """Where the flashes of a rectangle of the screen begin: the times of the decoded frames whose
    rectangle (scaled to 16 x 10) is brighter than mid-grey after one that is not. Returns those
    times, the number of decoded frames and the number of frame times (the two should agree)."""
    x, y, w, h = rect
    r = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v:0', '-fps_mode', 'passthrough',
                        '-vf', f'crop={w}:{h}:{x}:{y},scale=16:10', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
                       capture_output=True, timeout=timeout)
    frames = [r.stdout[i:i + 160] for i in range(0, len(r.stdout) - 159, 160)]
    times = frame_times(path, timeout)
    bright = [sum(f) / 160 > 128 for f in frames]
    starts = [times[i] for i in range(min(len(bright), len(times))) if bright[i] and (i == 0 or not bright[i - 1])]
    return starts, len(frames), len(times)


def decoded_sound(path):
    """The audio track as two lists of floats (left, right) in -1..1, from position 0."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le",
                        "-"], capture_output=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.decode(errors="replace"))
    samples = array.array("h")
    samples.frombytes(r.stdout[: len(r.stdout) // 4 * 4])
    return [v / 32768.0 for v in samples[0::2]], [v / 32768.0 for v in samples[1::2]]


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


def crossings_frequency(x, begin, end):
    """Frequency from the upward zero crossings in x[begin:end], interpolated between samples."""
    ups = []
    for n in range(max(begin, 1), end):
        if x[n - 1] < 0 <= x[n]:
            ups.append(n - 1 + x[n - 1] / (x[n - 1] - x[n]))
    if len(ups) < 3:
        return 0.0
    return (len(ups) - 1) * RATE / (ups[-1] - ups[0])


def goertzel_level_db(x, begin, end, hz):
    """Amplitude of the hz component in x[begin:end], in dB of full scale (a full-scale sine is 0)."""
    w = 2 * math.pi * hz / RATE
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for n in range(begin, end):
        s0 = x[n] + c * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - c * s1 * s2
    amplitude = 2 * math.sqrt(max(power, 0.0)) / (end - begin)
    return 20 * math.log10(max(amplitude, 1e-9))


def rms_db(x, begin, end):
    if end <= begin:
        return -200.0
    s = sum(v * v for v in x[begin:end]) / (end - begin)
    return 10 * math.log10(max(s, 1e-20))


def onsets(x, threshold, gap_seconds=0.3):
    """Sample positions where |x| first rises above threshold, at least gap_seconds apart."""
    found = []
    last = -10 ** 9
    gap = int(gap_seconds * RATE)
    for n, v in enumerate(x):
        if abs(v) >= threshold and n - last > gap:
            found.append(n)
            last = n
        elif abs(v) >= threshold:
            last = n
    return found


def check_file(path):
    """The facts of one recording that every long-run check looks at, and what is wrong with it."""
    problems = []
    info = ffprobe(path)
    if not info:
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
    written = [(t, size) for t, size in packet_times(path) if size > 0]
    picture = positions / FPS
    sound = sound_samples(path) / RATE
    errors = decode_errors(path)
    if errors:
        problems.append('ffmpeg: ' + errors[:300])
    if abs(sound - picture) >= FRAME:
        problems.append(f'sound {sound:.3f} s against picture {picture:.3f} s')
    if not written:
        problems.append('no frame written')
    # Unchanged frames are stored empty.
    delivered = (len(written) + program_report.unchanged_frames(path)) / max(positions, 1)
    return {'problems': problems, 'picture': picture, 'sound': sound, 'frames': positions, 'written': len(written),
            'first': written[0][0] if written else None,
            'delivered': delivered, 'size': os.path.getsize(path), 'info': info}
