"""Several sound cards whose clocks run fast or slow on one sound server of a test's own
(sound_server.SoundServer, guarded): each is a module-pipe-source fed by a writer paced at
44100 x (1 + d) frames per second of CLOCK_MONOTONIC_RAW (the clock Wine's timeGetTime follows),
listed to Wine under the description it is given ("Monitor of ..." makes it a loopback device to
the program). A card can be taken out of the server in the middle of a recording while the others
go on. A signal is a function signal(first_frame, frames, t_first) -> bytes of s16le stereo, with
t_first the raw-clock time at which first_frame enters the pipe."""

import os
import subprocess
import threading
import time

import media
import rig
import sound_server

# Frames per write: 5 ms, so the pace is followed closely.
CHUNK = 220
_SOURCE = ("load-module module-pipe-source source_name={name} file={{folder}}/{name}.fifo format=s16le rate=44100 "
           "channels=2 source_properties='device.description=\"{description}\"'")


def raw_now():
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


class PacedCard:
    """One pipe source and its paced writer."""

    def __init__(self, folder, name, description, drift, signal):
        self.name = name
        self.description = description
        self.drift = drift
        self.rate = media.RATE * (1.0 + drift)
        self.signal = signal
        self.fifo = os.path.join(folder, name + ".fifo")
        self.stopping = threading.Event()
        self.failed = None
        self.written = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            fd = os.open(self.fifo, os.O_WRONLY)
        except OSError as e:
            self.failed = f"cannot open the pipe of {self.name}: {e}"
            return
        try:
            t0 = raw_now()
            while not self.stopping.is_set():
                due = int((raw_now() - t0) * self.rate)
                while self.written < due and not self.stopping.is_set():
                    frames = min(CHUNK, due - self.written)
                    os.write(fd, self.signal(self.written, frames, t0 + self.written / self.rate))
                    self.written += frames
                time.sleep(0.002)
        except OSError as e:
            self.failed = str(e)
        finally:
            os.close(fd)

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=5)


class PacedSources:
    """cards: (name, description, drift, signal) each; the first is the server's default source.
    Each card's source is read all the time (an unread pipe source stops reading its pipe, and its
    writer then catches up in a burst when a recorder connects)."""

    def __init__(self, cards):
        names = [card[0] for card in cards]
        self.server = sound_server.SoundServer(
            sources=[_SOURCE.format(name=name, description=description) for name, description, _, _ in cards],
            default_source=names[0], read=names,
            ready=lambda folder: all(os.path.exists(os.path.join(folder, n + ".fifo")) for n in names))
        self.env = self.server.env
        self.pulse_server = self.server.pulse_server
        self.client_config = self.server.client_config
        self.cards = [PacedCard(self.server.folder, *card) for card in cards]

    def card(self, name):
        return next(c for c in self.cards if c.name == name)

    def remove(self, name):
        """The card is taken out of the server, as a device unplugged: its writer and its reader
        end, and its module is unloaded."""
        card = self.card(name)
        card.stop()
        rig.end(self.server.keepers[self.cards.index(card)])
        modules = subprocess.run(["pactl", "list", "short", "modules"], env=self.env, capture_output=True,
                                 text=True, timeout=10).stdout
        for line in modules.splitlines():
            if "module-pipe-source" in line and f"source_name={name} " in line + " ":
                subprocess.run(["pactl", "unload-module", line.split()[0]], env=self.env, capture_output=True,
                               timeout=10)

    def close(self):
        for card in self.cards:
            card.stop()
        self.server.close()
