"""Known sound played into a sound server (the rig's or a test's own): a player that streams into a
sink with a known latency (libpulse-simple), the two test tones and their level, and clicks at
given instants."""
import array
import ctypes
import math
import os
import threading
import time

import media


LEFT_HZ, RIGHT_HZ = 437, 1283  # not multiples of 100 Hz, so a 10 ms gap shows
AMPLITUDE = 0.5
AMPLITUDE_DB = 20 * math.log10(AMPLITUDE)  # -6.02 dB of full scale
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
        spec = _SampleSpec(3, media.RATE, 2)  # PA_SAMPLE_S16LE
        frame_bytes = 4
        # A short buffer places clicks precisely; a long one never runs dry.
        attr = _BufferAttr(0xFFFFFFFF, int(buffer_ms * media.RATE / 1000) * frame_bytes, 0xFFFFFFFF,
                           CHUNK * frame_bytes, 0xFFFFFFFF)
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
    for n in range(media.RATE):
        second.append(int(round(scale * math.sin(2 * math.pi * left_hz * n / media.RATE))))
        second.append(int(round(scale * math.sin(2 * math.pi * right_hz * n / media.RATE))))
    data = second.tobytes() * 2

    def signal(first, frames, _t):
        at = (first % media.RATE) * 4
        return data[at:at + frames * 4]
    return signal


class Clicks:
    """Silence with a short burst at each of the given monotonic instants; records where each
    burst was placed (the monotonic time it is heard)."""
    BURST = int(0.010 * media.RATE)

    def __init__(self, instants):
        self.instants = sorted(instants)
        self.placed = []
        self._starts = []  # stream frames of the bursts
        self._burst = [int(16000 * math.sin(2 * math.pi * 2000 * n / media.RATE)) for n in range(self.BURST)]

    def __call__(self, first, frames, t_first):
        for t in self.instants[len(self.placed):]:
            frame = first + int(round((t - t_first) * media.RATE))
            if frame < first + frames:
                self._starts.append(max(frame, first))
                self.placed.append(t_first + (max(frame, first) - first) / media.RATE)
            break
        out = array.array("h", bytes(frames * 4))
        for start in self._starts[-2:]:
            for n in range(max(start, first), min(start + self.BURST, first + frames)):
                out[2 * (n - first)] = out[2 * (n - first) + 1] = self._burst[n - start]
        return out.tobytes()
