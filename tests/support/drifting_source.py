"""A sound card whose clock runs fast or slow, for the drift checks: a sound server of the
test's own whose default source is a module-pipe-source, fed by a writer paced at
44100 x (1 + d) frames per second of CLOCK_MONOTONIC_RAW (the clock Wine's timeGetTime follows).
The signal is a function like sound_player.Player's: signal(first_frame, frames, t_first)
with t_first the raw-clock time at which first_frame enters the pipe."""

import os
import threading
import time

import media
import sound_server

# Frames per write: 5 ms, so the pace is followed closely.
CHUNK = 220


def raw_now():
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


class DriftingSource:
    def __init__(self, drift, signal):
        self.drift = drift
        self.rate = media.RATE * (1.0 + drift)
        self.signal = signal
        fifo = 'source.fifo'  # in the server's folder; the module makes it, it must not exist
        # A source nobody reads stops reading its pipe: the writer then blocks, and catches up in a
        # burst when a recorder connects (seconds of backlog). One reader all the time keeps the
        # pipe flowing, so a recorder gets the card's sound of now.
        self.server = sound_server.SoundServer(
            sources=['load-module module-pipe-source source_name=drift file={folder}/%s format=s16le rate=44100 '
                     'channels=2' % fifo],
            default_source='drift', read=['drift'], ready=lambda folder: os.path.exists(os.path.join(folder, fifo)))
        self.fifo = os.path.join(self.server.folder, fifo)
        self.env = self.server.env
        self.stopping = threading.Event()
        self.failed = None
        self.written = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            fd = os.open(self.fifo, os.O_WRONLY)
        except OSError as e:
            self.failed = f"cannot open the source's pipe: {e}"
            return
        try:
            t0 = raw_now()
            while not self.stopping.is_set():
                due = int((raw_now() - t0) * self.rate)
                while self.written < due:
                    frames = min(CHUNK, due - self.written)
                    data = self.signal(self.written, frames, t0 + self.written / self.rate)
                    os.write(fd, data)
                    self.written += frames
                time.sleep(0.002)
        except OSError as e:
            self.failed = str(e)
        finally:
            os.close(fd)

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=5)
        self.server.close()
