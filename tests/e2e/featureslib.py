"""Pieces the end-to-end tests of the system menu's options share: the user's remembered choices
in the registry of the prefix, the menu's command ids, a sound server of the test's own with a
microphone and the computer's own sound, and one recording made with the hot-key messages."""
import os
import subprocess
import sys
import tempfile
import time

import vantlib as v
import controlslib as c

sys.path.insert(0, os.path.join(v.SOURCE_DIR, 'tests', 'wine'))
import audio_signals as sig  # noqa: E402

SETTINGS_KEY = r'HKCU\Software\Vant Recorder'
# The system menu's items (src/app/system_menu.h).
MENU_SHOW_CLICKS = 0x1000
MENU_SOUND_DEFAULT = 0x1100
MENU_SOUND_STEP = 0x10


def menu_sound_device(index):
    return MENU_SOUND_DEFAULT + MENU_SOUND_STEP * (index + 1)


def read_setting(name):
    """A remembered value as reg.exe prints it, or None when it is not there."""
    r = v.wine('reg', 'query', SETTINGS_KEY, '/v', name)
    if r.returncode != 0:
        return None
    for line in r.stdout.decode('gbk', errors='replace').splitlines():
        f = line.split(None, 2)
        if len(f) >= 2 and f[0] == name:
            return f[2].strip() if len(f) == 3 else ''
    return None


def write_setting(name, kind, value):
    r = v.wine('reg', 'add', SETTINGS_KEY, '/v', name, '/t', kind, '/d', str(value), '/f')
    assert r.returncode == 0, r.stderr


def forget_settings():
    v.wine('reg', 'delete', SETTINGS_KEY, '/f')


def wave_in_devices(sound=None):
    """index -> name of the wave-in devices as a program sees them, against the rig's sound server
    or the one given (pulse_server, client_config)."""
    command, env = v.wine_command(sound.pulse_server if sound else None, sound.client_config if sound else None)
    r = subprocess.run(command + [os.path.join(v.BUILD_DIR, 'wave_in_list.exe')], env=env, capture_output=True,
                       timeout=60)
    devices = {}
    for line in r.stdout.decode('gbk', errors='replace').splitlines():
        index, _, name = line.partition('\t')
        devices[int(index)] = name.rstrip('\r')
    return devices


PULSE_CONFIG = """load-module module-native-protocol-unix auth-anonymous=1 socket={socket}
load-module module-null-sink sink_name=vmic format=s16le rate=44100 channels=2 sink_properties=device.description=VantMic
load-module module-null-sink sink_name=vspeakers format=s16le rate=44100 channels=2 sink_properties=device.description=VantSpeakers
set-default-sink vspeakers
set-default-source vmic.monitor
"""
MIC_SOURCE = 'Monitor of VantMic'
SPEAKERS_SOURCE = 'Monitor of VantSpeakers'


class TwoSourceServer:
    """A sound server of the test's own: what is played into vmic stands for the microphone (the
    default source), what is played into vspeakers is the computer's own sound, recorded through
    that sink's monitor."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix='vant-sources-')
        socket = os.path.join(self.folder, 'native')
        with open(os.path.join(self.folder, 'default.pa'), 'w') as f:
            f.write(PULSE_CONFIG.format(socket=socket))
        with open(os.path.join(self.folder, 'client.conf'), 'w') as f:
            f.write('autospawn = no\n')
        with open(os.path.join(self.folder, 'daemon.conf'), 'w') as f:
            f.write('exit-idle-time = -1\navoid-resampling = yes\nenable-memfd = no\ndefault-sample-rate = 44100\n')
        self.env = v.rig_env()
        self.env.update(PULSE_SERVER='unix:' + socket, PULSE_CLIENTCONFIG=os.path.join(self.folder, 'client.conf'))
        server_env = dict(self.env, HOME=self.folder, XDG_RUNTIME_DIR=self.folder, XDG_CONFIG_HOME=self.folder)
        modules = [d for d in os.listdir('/usr/lib') if d.startswith('pulse-')]
        self.processes = [subprocess.Popen(
            ['pulseaudio', '-n', '--daemonize=no', '--use-pid-file=no', '--system=no', '--exit-idle-time=-1',
             '-p', os.path.join('/usr/lib', modules[0], 'modules'), '-F', os.path.join(self.folder, 'default.pa'),
             '--disable-shm=yes', '--log-target=file:' + os.path.join(self.folder, 'log')],
            env=server_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        for _ in range(50):
            if subprocess.run(['pactl', 'info'], env=self.env, capture_output=True, timeout=10).returncode == 0:
                break
            time.sleep(0.1)
        # An idle null sink renders in 2-second blocks: a reader on each monitor keeps it going.
        for monitor in ('vmic.monitor', 'vspeakers.monitor'):
            self.processes.append(subprocess.Popen(['parec', '--latency-msec=10', '-d', monitor], env=self.env,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.players = []

    def play(self, sink, left_hz, right_hz, amplitude):
        self.players.append(sig.Player(self.env, sig.tones(left_hz, right_hz, amplitude), sink=sink))

    def close(self):
        for player in self.players:
            player.stop()
        for process in reversed(self.processes):
            process.kill()
            process.wait(timeout=10)
        subprocess.run(['rm', '-rf', self.folder], timeout=30)


def recording(test, program, window, seconds, open_recording, during=None):
    """One recording of about `seconds` started and stopped with the hot-key messages; returns a
    copy of its file in a folder of the test's own, and removes the original."""
    t0 = time.time()
    _, lines = v.wininfo('atom', 'hotkeyqorvam')
    test.assertTrue(v.post(window, c.WM_HOTKEY, int(lines[0], 0), 0))
    path = v.wait_for(lambda: open_recording(program.process.pid), 5)
    test.assertIsNotNone(path, 'the program opened no recording file')
    held = os.open(path, os.O_RDONLY)
    try:
        if during:
            during()
        time.sleep(max(0.0, seconds - (time.time() - t0)))
        _, lines = v.wininfo('atom', 'hotkeyqorvam2')
        test.assertTrue(v.post(window, c.WM_HOTKEY, int(lines[0], 0), 0))
        test.assertTrue(v.wait_for(lambda: open_recording(program.process.pid) is None, 30), 'the file is released')
        work = tempfile.mkdtemp(prefix='vant-source-rec-')
        test.addCleanup(subprocess.run, ['rm', '-rf', work], timeout=30)
        copy = os.path.join(work, os.path.basename(path))
        with open(copy, 'wb') as out:
            os.lseek(held, 0, os.SEEK_SET)
            while chunk := os.read(held, 1 << 20):
                out.write(chunk)
    finally:
        os.close(held)
    if os.path.exists(path):
        os.remove(path)
    return copy
