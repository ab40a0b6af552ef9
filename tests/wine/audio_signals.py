"""Known signals into the test rig's sound server and their measurement in a recorded file:
a player that streams into the null sink with a known latency (libpulse-simple), tones and
clicks, the decoded tracks of an AVI (ffmpeg), and plain-Python measures of frequency, level
and click onsets. Shared by the sound side's Wine checks, the end-to-end test and the bench."""

import array
import ctypes
import json
import math
import os
import struct
import subprocess
import threading
import time

RATE = 44100
CHUNK = 441  # 10 ms per write


class _SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class _BufferAttr(ctypes.Structure):
    _fields_ = [("maxlength", ctypes.c_uint32), ("tlength", ctypes.c_uint32), ("prebuf", ctypes.c_uint32),
                ("minreq", ctypes.c_uint32), ("fragsize", ctypes.c_uint32)]


def _pulse():
    lib = ctypes.CDLL("libpulse-simple.so.0")
    lib.pa_simple_new.restype = ctypes.c_void_p
    lib.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                                  ctypes.POINTER(_SampleSpec), ctypes.c_void_p, ctypes.POINTER(_BufferAttr),
                                  ctypes.POINTER(ctypes.c_int)]
    lib.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
    lib.pa_simple_get_latency.restype = ctypes.c_uint64
    lib.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
    lib.pa_simple_free.argtypes = [ctypes.c_void_p]
    return lib


# Measured on the rig: with a 40 ms buffer the null sink hands what is played to its monitor
# (the microphone) about 8-10 ms before the instant the server's reported latency says it is heard
# (the clicks' onsets in a wave-in recording of the monitor, against their instants). A click
# then reaches the recorder that much before a flash due at the same instant.
MONITOR_EARLY = 0.010


class Player:
    """Streams a signal into the sink from its own thread. signal(first_frame, frames, t_first)
    returns interleaved 16-bit stereo bytes; t_first is the monotonic time at which first_frame
    will be heard (write time plus the stream's reported latency)."""

    def __init__(self, env, signal, sink="vsink", buffer_ms=250):
        for key in ("PULSE_SERVER", "PULSE_CLIENTCONFIG"):
            if key in env:
                os.environ[key] = env[key]
        self.lib = _pulse()
        spec = _SampleSpec(3, RATE, 2)  # PA_SAMPLE_S16LE
        frame_bytes = 4
        # A short buffer places clicks precisely; a long one never runs dry.
        attr = _BufferAttr(0xFFFFFFFF, int(buffer_ms * RATE / 1000) * frame_bytes, 0xFFFFFFFF, CHUNK * frame_bytes,
                           0xFFFFFFFF)
        error = ctypes.c_int(0)
        self.stream = self.lib.pa_simple_new(None, b"vant-test", 1, sink.encode(), b"signal", ctypes.byref(spec),
                                             None, ctypes.byref(attr), ctypes.byref(error))
        if not self.stream:
            raise RuntimeError(f"cannot play into the sound server (error {error.value})")
        self.signal = signal
        self.stopping = threading.Event()
        self.failed = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        error = ctypes.c_int(0)
        written = 0
        try:
            while not self.stopping.is_set():
                latency = self.lib.pa_simple_get_latency(self.stream, ctypes.byref(error)) / 1e6
                data = self.signal(written, CHUNK, time.monotonic() + latency)
                if self.lib.pa_simple_write(self.stream, data, len(data), ctypes.byref(error)) < 0:
                    self.failed = f"write failed ({error.value})"
                    return
                written += CHUNK
        except Exception as e:  # the sound server went away, say
            self.failed = str(e)

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=5)
        if not self.failed:
            self.lib.pa_simple_free(self.stream)


def tones(left_hz, right_hz, amplitude):
    """Continuous sines, one per channel; whole frequencies repeat every second."""
    second = array.array("h")
    scale = amplitude * 32767
    for n in range(RATE):
        second.append(int(round(scale * math.sin(2 * math.pi * left_hz * n / RATE))))
        second.append(int(round(scale * math.sin(2 * math.pi * right_hz * n / RATE))))
    data = second.tobytes() * 2

    def signal(first, frames, _t):
        at = (first % RATE) * 4
        return data[at:at + frames * 4]
    return signal


class Clicks:
    """Silence with a short burst at each of the given monotonic instants; records where each
    burst was placed (the monotonic time it is heard)."""
    BURST = int(0.010 * RATE)

    def __init__(self, instants):
        self.instants = sorted(instants)
        self.placed = []
        self._starts = []  # stream frames of the bursts
        self._burst = [int(16000 * math.sin(2 * math.pi * 2000 * n / RATE)) for n in range(self.BURST)]

    def __call__(self, first, frames, t_first):
        for t in self.instants[len(self.placed):]:
            frame = first + int(round((t - t_first) * RATE))
            if frame < first + frames:
                self._starts.append(max(frame, first))
                self.placed.append(t_first + (max(frame, first) - first) / RATE)
            break
        out = array.array("h", bytes(frames * 4))
        for start in self._starts[-2:]:
            for n in range(max(start, first), min(start + self.BURST, first + frames)):
                out[2 * (n - first)] = out[2 * (n - first) + 1] = self._burst[n - start]
        return out.tobytes()


def probe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                       capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        return None
    return json.loads(r.stdout)


def decoded_sound(path):
    """The audio track as two lists of floats (left, right) in -1..1, from position 0."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le",
                        "-"], capture_output=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.decode(errors="replace"))
    samples = array.array("h")
    samples.frombytes(r.stdout[: len(r.stdout) // 4 * 4])
    return [v / 32768.0 for v in samples[0::2]], [v / 32768.0 for v in samples[1::2]]


def picture_frames(path):
    """(time in seconds, mean brightness 0..255) of every stored video frame."""
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=pts_time,size", "-of", "csv=p=0", path], capture_output=True, text=True, timeout=120)
    packets = [line.split(",") for line in r.stdout.split()]
    times = [float(p[0]) for p in packets if len(p) == 2 and int(p[1]) > 0]
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                        "rawvideo", "-pix_fmt", "gray", "-"], capture_output=True, timeout=300)
    info = probe(path)
    video = next(s for s in info["streams"] if s["codec_type"] == "video")
    size = int(video["width"]) * int(video["height"])
    frames = [r.stdout[i:i + size] for i in range(0, len(r.stdout) - size + 1, size)]
    means = [sum(f) / size for f in frames]
    return list(zip(times, means)), len(times) == len(means)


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
