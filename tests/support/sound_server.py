"""A sound server of the test's own, made like the rig's, so that a test that stops or kills it, or
gives it sound devices of its own, touches no other test. The guard ends it (resuming it first) and
removes its folder whatever happens to the test."""
import os
import signal
import subprocess

import guard
import rig
import sound_player as play

_DAEMON_CONFIG = 'exit-idle-time = -1\navoid-resampling = yes\nenable-memfd = no\ndefault-sample-rate = 44100\n'
_NULL_SINK = 'load-module module-null-sink sink_name={name} format=s16le rate=44100 channels=2{properties}\n'

# The sources a program sees on a server of two_source_server().
MIC_SOURCE = 'Monitor of VantMic'
SPEAKERS_SOURCE = 'Monitor of VantSpeakers'


class SoundServer:
    """By default one null sink, vsink, whose monitor is the default source. sinks: (name,
    description) of each null sink; default_sink: the first when not given; sources: more module lines, in
    which {folder} is the server's own folder; default_source: the default source (the first
    sink's monitor when not given); read: the sources read all the time (an idle null sink renders
    in 2 s blocks, an unread pipe source stops reading its pipe), each sink's monitor when not
    given; ready(folder): a further test that the server is up."""

    def __init__(self, sinks=(('vsink', None),), sources=(), default_sink=None, default_source=None, read=None,
                 ready=None):
        self.folder = rig.temporary_folder('vant-sound-pulse-')
        socket = os.path.join(self.folder, 'native')
        config = f'load-module module-native-protocol-unix auth-anonymous=1 socket={socket}\n'
        for name, description in sinks:
            properties = f' sink_properties=device.description={description}' if description else ''
            config += _NULL_SINK.format(name=name, properties=properties)
        config += ''.join(line.format(folder=self.folder) + '\n' for line in sources)
        config += f'set-default-sink {default_sink or sinks[0][0]}\n'
        config += f'set-default-source {default_source or sinks[0][0] + ".monitor"}\n'
        with open(os.path.join(self.folder, 'default.pa'), 'w') as f:
            f.write(config)
        self.client_config = os.path.join(self.folder, 'client.conf')
        with open(self.client_config, 'w') as f:
            f.write('autospawn = no\n')
        with open(os.path.join(self.folder, 'daemon.conf'), 'w') as f:
            f.write(_DAEMON_CONFIG)
        self.pulse_server = 'unix:' + socket
        self.env = rig.rig_env()
        self.env.update(PULSE_SERVER=self.pulse_server, PULSE_CLIENTCONFIG=self.client_config)
        server_env = dict(self.env, HOME=self.folder, XDG_RUNTIME_DIR=self.folder, XDG_CONFIG_HOME=self.folder)
        modules = [d for d in os.listdir('/usr/lib') if d.startswith('pulse-')]
        self.keepers, self.players, self.resume_entry = [], [], None
        self.process = rig.spawn(['pulseaudio', '-n', '--daemonize=no', '--use-pid-file=no', '--system=no',
                                  '--exit-idle-time=-1', '-p', os.path.join('/usr/lib', modules[0], 'modules'),
                                  '-F', os.path.join(self.folder, 'default.pa'), '--disable-shm=yes',
                                  '--log-target=file:' + os.path.join(self.folder, 'log')],
                                 env=server_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        up = rig.wait_for(lambda: (ready is None or ready(self.folder)) and subprocess.run(
            ['pactl', 'info'], env=self.env, capture_output=True, timeout=10).returncode == 0, 10, 0.1)
        if not up:
            self.close()
            raise RuntimeError('the private sound server did not start')
        for source in read if read is not None else [name + '.monitor' for name, _ in sinks]:
            self.keepers.append(rig.spawn(['parec', '--latency-msec=10', '-d', source], env=self.env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))

    def play(self, sink, left_hz, right_hz, amplitude):
        """Plays two tones into a sink until close()."""
        self.players.append(play.Player(self.env, play.tones(left_hz, right_hz, amplitude), sink=sink))

    def remake_sink(self, name='vsink'):
        """Takes the null sink away (its monitor with it, so that every stream on them ends, as when
        a device goes away) and makes it again, the default sink's monitor the default source again."""
        def pactl(*args):
            return subprocess.run(['pactl', *args], env=self.env, capture_output=True, text=True, timeout=10,
                                  check=True).stdout
        module = next(line.split()[0] for line in pactl('list', 'short', 'modules').splitlines()
                      if 'module-null-sink' in line and f'sink_name={name} ' in line + ' ')
        pactl('unload-module', module)
        pactl('load-module', 'module-null-sink', f'sink_name={name}', 'format=s16le', 'rate=44100', 'channels=2')
        pactl('set-default-sink', name)
        pactl('set-default-source', name + '.monitor')
        self.keepers.append(rig.spawn(['parec', '--latency-msec=10', '-d', name + '.monitor'], env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))

    def hold(self):
        """Stops the server (SIGSTOP): its clients wait for it. release() lets it go on."""
        self.resume_entry = guard.guard().resume_process(self.process.pid)
        os.kill(self.process.pid, signal.SIGSTOP)

    def release(self):
        if self.resume_entry is not None:
            if self.process.poll() is None:
                os.kill(self.process.pid, signal.SIGCONT)
            guard.guard().forget(self.resume_entry)
            self.resume_entry = None

    def kill(self):
        """Takes the server away from under its clients at once (SIGKILL), as a crash would."""
        self.release()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)

    def close(self):
        for player in self.players:
            player.stop()
        self.players = []
        self.release()
        for process in self.keepers + [self.process]:
            rig.end(process)
        rig.remove_folder(self.folder)


def two_source_server():
    """What is played into vmic stands for the microphone (the default source), what is played into
    vspeakers is the computer's own sound, recorded through that sink's monitor."""
    return SoundServer(sinks=(('vmic', 'VantMic'), ('vspeakers', 'VantSpeakers')), default_sink='vspeakers')
