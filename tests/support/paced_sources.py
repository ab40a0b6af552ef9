"""A sound server of a test's own with several sound cards whose clocks run fast or slow: each is
a module-pipe-source fed by a writer paced at 44100 x (1 + d) frames per second of
CLOCK_MONOTONIC_RAW (the clock Wine's timeGetTime follows), listed to Wine under the description
it is given ("Monitor of ..." makes it a loopback device to the program). A card can be made to
stop delivering in the middle of a recording, or be removed from the server, while the others
go on. A signal is a function signal(first_frame, frames, t_first) -> bytes of s16le stereo, with
t_first the raw-clock time at which first_frame enters the pipe."""

import os
import subprocess
import threading
import time

RATE = 44100
# Frames per write: 5 ms, so the pace is followed closely.
CHUNK = 220

HEAD = """load-module module-native-protocol-unix auth-anonymous=1 socket={socket}
load-module module-null-sink sink_name=vsink format=s16le rate=44100 channels=2
set-default-sink vsink
"""
SOURCE = ("load-module module-pipe-source source_name={name} file={fifo} format=s16le rate=44100 channels=2 "
          "source_properties='device.description=\"{description}\"'\n")


def raw_now():
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


class PacedCard:
    """One pipe source and its paced writer."""

    def __init__(self, folder, name, description, drift, signal):
        self.name = name
        self.description = description
        self.drift = drift
        self.rate = RATE * (1.0 + drift)
        self.signal = signal
        self.fifo = os.path.join(folder, name + ".fifo")  # the module makes it; it must not exist
        self.stopping = threading.Event()
        self.failed = None
        self.written = 0
        self.thread = None

    def start(self):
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
        if self.thread:
            self.thread.join(timeout=5)


class PacedSources:
    """cards: (name, description, drift, signal) each; the first is the server's default source.
    spawn starts the server and its readers (a test passes one that guards its children)."""

    def __init__(self, folder, env, cards, spawn=subprocess.Popen):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        socket = os.path.join(folder, "native")
        self.cards = [PacedCard(folder, *card) for card in cards]
        with open(os.path.join(folder, "default.pa"), "w") as f:
            f.write(HEAD.format(socket=socket))
            for card in self.cards:
                f.write(SOURCE.format(name=card.name, fifo=card.fifo, description=card.description))
            f.write(f"set-default-source {self.cards[0].name}\n")
        with open(os.path.join(folder, "client.conf"), "w") as f:
            f.write("autospawn = no\n")
        with open(os.path.join(folder, "daemon.conf"), "w") as f:
            f.write("exit-idle-time = -1\navoid-resampling = yes\nenable-memfd = no\ndefault-sample-rate = 44100\n")
        self.env = dict(env, PULSE_SERVER="unix:" + socket, PULSE_CLIENTCONFIG=os.path.join(folder, "client.conf"))
        server_env = dict(self.env, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder)
        modules = [d for d in os.listdir("/usr/lib") if d.startswith("pulse-")]
        self.server = spawn(["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--system=no",
                             "--exit-idle-time=-1", "-p", os.path.join("/usr/lib", modules[0], "modules"),
                             "-F", os.path.join(folder, "default.pa"), "--disable-shm=yes",
                             "--log-target=file:" + os.path.join(folder, "log")],
                            env=server_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if all(os.path.exists(c.fifo) for c in self.cards) and subprocess.run(
                    ["pactl", "info"], env=self.env, capture_output=True, timeout=10).returncode == 0:
                break
            time.sleep(0.1)
        # A source nobody reads stops reading its pipe: the writer then blocks, and catches up in a
        # burst when a recorder connects. One reader each all the time keeps the pipes flowing.
        self.keepers = {c.name: spawn(["parec", "--latency-msec=10", "-d", c.name], env=self.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for c in self.cards}
        for card in self.cards:
            card.start()

    def card(self, name):
        return next(c for c in self.cards if c.name == name)

    def descriptions(self):
        """What Wine lists, as the server describes its sources (pactl)."""
        out = subprocess.run(["pactl", "list", "sources"], env=self.env, capture_output=True, text=True,
                             timeout=10).stdout
        return [line.split(":", 1)[1].strip() for line in out.splitlines() if line.strip().startswith("Description:")]

    def silence(self, name):
        """The card stops delivering: its writer ends and its reader with it."""
        self.card(name).stop()
        keeper = self.keepers.pop(name, None)
        if keeper and keeper.poll() is None:
            keeper.kill()
            keeper.wait(timeout=10)

    def remove(self, name):
        """The card is taken out of the server, as a device unplugged."""
        self.silence(name)
        modules = subprocess.run(["pactl", "list", "short", "modules"], env=self.env, capture_output=True,
                                 text=True, timeout=10).stdout
        for line in modules.splitlines():
            if "module-pipe-source" in line and f"source_name={name} " in line + " ":
                subprocess.run(["pactl", "unload-module", line.split()[0]], env=self.env, timeout=10)

    def stop(self):
        for card in self.cards:
            card.stop()
        for keeper in self.keepers.values():
            if keeper.poll() is None:
                keeper.kill()
            keeper.wait(timeout=10)
        self.keepers = {}
        if self.server.poll() is None:
            self.server.kill()
        self.server.wait(timeout=10)
