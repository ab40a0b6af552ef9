"""A sound card whose clock runs fast or slow, for the drift checks: a sound server of the
test's own whose default source is a module-pipe-source, fed by a writer paced at
44100 x (1 + d) frames per second of CLOCK_MONOTONIC_RAW (the clock Wine's timeGetTime follows).
The signal is a function like audio_signals.Player's: signal(first_frame, frames, t_first)
with t_first the raw-clock time at which first_frame enters the pipe."""

import os
import subprocess
import threading
import time

import audio_check as ac
import audio_signals as sig

CONFIG = """load-module module-native-protocol-unix auth-anonymous=1 socket={socket}
load-module module-null-sink sink_name=vsink format=s16le rate=44100 channels=2
load-module module-pipe-source source_name=drift file={fifo} format=s16le rate=44100 channels=2
set-default-sink vsink
set-default-source drift
"""

# Frames per write: 5 ms, so the pace is followed closely.
CHUNK = 220


def raw_now():
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


class DriftingSource:
    def __init__(self, folder, drift, signal):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.drift = drift
        self.rate = sig.RATE * (1.0 + drift)
        self.signal = signal
        self.fifo = os.path.join(folder, "source.fifo")  # the module makes it; it must not exist
        socket = os.path.join(folder, "native")
        with open(os.path.join(folder, "default.pa"), "w") as f:
            f.write(CONFIG.format(socket=socket, fifo=self.fifo))
        with open(os.path.join(folder, "client.conf"), "w") as f:
            f.write("autospawn = no\n")
        with open(os.path.join(folder, "daemon.conf"), "w") as f:
            f.write("exit-idle-time = -1\navoid-resampling = yes\nenable-memfd = no\ndefault-sample-rate = 44100\n")
        env = ac.vantlib.rig_env()
        env.update(PULSE_SERVER="unix:" + socket, PULSE_CLIENTCONFIG=os.path.join(folder, "client.conf"))
        self.env = env
        server_env = dict(env, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder)
        modules = [d for d in os.listdir("/usr/lib") if d.startswith("pulse-")]
        self.server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--system=no",
                                        "--exit-idle-time=-1", "-p", os.path.join("/usr/lib", modules[0], "modules"),
                                        "-F", os.path.join(folder, "default.pa"), "--disable-shm=yes",
                                        "--log-target=file:" + os.path.join(folder, "log")],
                                       env=server_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(self.fifo) and subprocess.run(["pactl", "info"], env=env,
                                                            capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        # A source nobody reads stops reading its pipe: the writer then blocks, and catches up in a
        # burst when a recorder connects (seconds of backlog). One reader all the time keeps the
        # pipe flowing, so a recorder gets the card's sound of now.
        self.keeper = subprocess.Popen(["parec", "--latency-msec=10", "-d", "drift"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        self.keeper.kill()
        self.keeper.wait()
        self.server.kill()
        self.server.wait()
