"""Shared pieces of the end-to-end tests: the rig's environment, starting the real program under
Wine, reading its windows from outside (tools/wininfo.exe), X input with xdotool, screenshots,
children that end with the test (guardlib) and lines read from them with a time limit."""
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

import guardlib

SOURCE_DIR = os.environ.get('VANT_SOURCE_DIR', os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..')))
BUILD_DIR = os.environ.get('VANT_BUILD_DIR', os.path.join(SOURCE_DIR, 'build', 'win32'))
WINE_EXEC = os.path.join(SOURCE_DIR, 'scripts', 'wine-exec')
RIG_ENV = os.path.join(os.environ.get('VANT_CACHE', os.path.join(SOURCE_DIR, '.cache')), 'rig', 'env')
CAPTION = 'Vant Recorder v9.0'
ARTIFACTS = os.path.join(BUILD_DIR, 'test-artifacts')

WM_SYSCOMMAND = 0x0112
SC_CLOSE = 0xF060
SC_MINIMIZE = 0xF020


def rig_env():
    """The rig's environment (bringing the rig up when needed), for host tools and Wine."""
    if not os.path.exists(RIG_ENV):
        subprocess.run([os.path.join(SOURCE_DIR, 'scripts', 'rig.sh'), 'up'], check=True)
    env = dict(os.environ)
    with open(RIG_ENV) as f:
        for line in f:
            line = line.strip()
            if line.startswith('export ') and '=' in line:
                key, value = line[len('export '):].split('=', 1)
                env[key] = value.strip('"')
    return env


def spawn(args, **kwargs):
    """A child process that is ended with the test however the test ends (see guardlib); end it
    with end() on the test's own paths."""
    process = subprocess.Popen(args, **kwargs)
    process.guard_entry = guardlib.guard().end_process(process.pid)
    return process


def end(process, timeout=10):
    """Ends a child of spawn() if it still runs (SIGTERM, then SIGKILL); returns its exit code (None
    if it would not end)."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream:
            stream.close()
    guardlib.guard().forget(getattr(process, 'guard_entry', None))
    return process.returncode


def temporary_folder(prefix):
    """A folder of the test's own that goes with the test; remove it with remove_folder()."""
    path = tempfile.mkdtemp(prefix=prefix)
    _folders[path] = guardlib.guard().remove_folder(path)
    return path


_folders = {}


def remove_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    guardlib.guard().forget(_folders.pop(path, None))


def keep_folder(path):
    """The folder stays after the test (files kept for a look)."""
    guardlib.guard().forget(_folders.pop(path, None))


class LineReader:
    """The lines of a child's output, each read with a time limit: a child that hangs or never
    writes must not hold the test. Reads the descriptor itself; do not mix with the stream's own
    reads, whose buffer it would not see."""

    def __init__(self, stream, encoding='utf-8'):
        self.fd = stream.fileno()
        self.encoding = encoding
        self.pending = b''
        self.ended = False

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([self.fd], [], [], left)
        if ready:
            chunk = os.read(self.fd, 65536)
            if chunk:
                self.pending += chunk
            else:
                self.ended = True
        return True

    def readline(self, timeout):
        """The next line without its line end; None once the output has ended. Raises TimeoutError
        when no whole line came within timeout seconds."""
        deadline = time.monotonic() + timeout
        while b'\n' not in self.pending and not self.ended:
            if not self._fill(deadline):
                raise TimeoutError(f'no line from the child within {timeout} s')
        if b'\n' in self.pending:
            line, self.pending = self.pending.split(b'\n', 1)
        elif self.pending:
            line, self.pending = self.pending, b''
        else:
            return None
        return line.decode(self.encoding, errors='replace').rstrip('\r')

    def rest(self, timeout):
        """Everything up to the end of the output; raises TimeoutError if it has not ended in time."""
        deadline = time.monotonic() + timeout
        while not self.ended:
            if not self._fill(deadline):
                raise TimeoutError(f'the output of the child did not end within {timeout} s')
        data, self.pending = self.pending, b''
        return data.decode(self.encoding, errors='replace')



def flash_lateness(reader, count, timeout=30):
    """How late each of the sound flasher's first `count` flashes reached the screen, in seconds
    (its "shown T AT" lines, read through the LineReader that read its "ready" line)."""
    late = []
    deadline = time.monotonic() + timeout
    while len(late) < count:
        line = reader.readline(max(0.1, deadline - time.monotonic()))
        if line is None:
            raise AssertionError(f'the flasher told {len(late)} of {count} flashes')
        words = line.split()
        if words[:1] == ['shown']:
            late.append(((int(words[2]) - int(words[1])) % (1 << 32)) / 1000)
    return late


def desktop_dir():
    """The Wine user's desktop folder on the Linux side."""
    users = os.path.join(rig_env()['WINEPREFIX'], 'drive_c', 'users')
    for name in os.listdir(users):
        d = os.path.join(users, name, 'Desktop')
        if name != 'Public' and os.path.isdir(d):
            return os.path.realpath(d)
    raise RuntimeError('no desktop folder in the Wine prefix')


def wine_command(pulse_server=None, client_config=None):
    """(command prefix, environment) that runs a Windows program in the rig; with pulse_server, against
    that sound server instead of the rig's (wine-exec would put the rig's back, so wine itself)."""
    env = rig_env()
    if pulse_server is None:
        return [WINE_EXEC], env
    env['PULSE_SERVER'] = pulse_server
    if client_config:
        env['PULSE_CLIENTCONFIG'] = client_config
    env['LANG'] = env['LC_ALL'] = env['VANT_LANG']
    return ['wine'], env


_PULSE_CONFIG = """load-module module-native-protocol-unix auth-anonymous=1 socket={socket}
load-module module-null-sink sink_name=vsink format=s16le rate=44100 channels=2
set-default-sink vsink
set-default-source vsink.monitor
"""


class SoundServer:
    """A sound server of the test's own, made like the rig's: a null sink whose monitor is the
    default source, read all the time (an idle null sink renders in 2 s blocks). A test that stops
    or kills it touches no other test; the guard ends it, and resumes it first, whatever happens
    to the test."""

    def __init__(self):
        self.folder = temporary_folder('vant-sound-pulse-')
        socket = os.path.join(self.folder, 'native')
        with open(os.path.join(self.folder, 'default.pa'), 'w') as f:
            f.write(_PULSE_CONFIG.format(socket=socket))
        self.client_config = os.path.join(self.folder, 'client.conf')
        with open(self.client_config, 'w') as f:
            f.write('autospawn = no\n')
        with open(os.path.join(self.folder, 'daemon.conf'), 'w') as f:
            f.write('exit-idle-time = -1\navoid-resampling = yes\nenable-memfd = no\ndefault-sample-rate = 44100\n')
        self.pulse_server = 'unix:' + socket
        self.env = rig_env()
        self.env.update(PULSE_SERVER=self.pulse_server, PULSE_CLIENTCONFIG=self.client_config)
        server_env = dict(self.env, HOME=self.folder, XDG_RUNTIME_DIR=self.folder, XDG_CONFIG_HOME=self.folder)
        modules = [d for d in os.listdir('/usr/lib') if d.startswith('pulse-')]
        self.process = spawn(['pulseaudio', '-n', '--daemonize=no', '--use-pid-file=no', '--system=no',
                              '--exit-idle-time=-1', '-p', os.path.join('/usr/lib', modules[0], 'modules'),
                              '-F', os.path.join(self.folder, 'default.pa'), '--disable-shm=yes',
                              '--log-target=file:' + os.path.join(self.folder, 'log')],
                             env=server_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        up = wait_for(lambda: subprocess.run(['pactl', 'info'], env=self.env, capture_output=True,
                                             timeout=10).returncode == 0, 10, 0.1)
        if not up:
            self.close()
            raise RuntimeError('the private sound server did not start')
        self.keeper = spawn(['parec', '--latency-msec=10', '-d', 'vsink.monitor'], env=self.env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.resume_entry = None

    def hold(self):
        """Stops the server (SIGSTOP): its clients wait for it. release() lets it go on."""
        self.resume_entry = guardlib.guard().resume_process(self.process.pid)
        os.kill(self.process.pid, signal.SIGSTOP)

    def release(self):
        if self.resume_entry is not None:
            if self.process.poll() is None:
                os.kill(self.process.pid, signal.SIGCONT)
            guardlib.guard().forget(self.resume_entry)
            self.resume_entry = None

    def kill(self):
        """Takes the server away from under its clients at once (SIGKILL), as a crash would."""
        self.release()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)

    def close(self):
        self.release()
        for process in (getattr(self, 'keeper', None), self.process):
            if process is not None:
                end(process)
        remove_folder(self.folder)


def wine(*args, cwd=None, timeout=60, check=False):
    return subprocess.run([WINE_EXEC, *args], cwd=cwd, env=rig_env(), capture_output=True, timeout=timeout,
                          check=check)


def wininfo(*args, timeout=30):
    """Runs tools/wininfo.exe; returns (exit code, lines decoded from code page 936)."""
    result = wine(os.path.join(BUILD_DIR, 'wininfo.exe'), *[str(a) for a in args], timeout=timeout)
    return result.returncode, result.stdout.decode('gbk', errors='replace').splitlines()


class Window:
    """One row of wininfo's window listing."""

    def __init__(self, line):
        f = line.split('\t')
        self.handle = int(f[0], 16)
        self.class_name = f[1]
        self.title = f[2]
        self.left, self.top, self.width, self.height = (int(v) for v in f[3:7])
        self.visible = f[7] == '1'
        self.iconic = f[8] == '1'
        self.style = int(f[9], 16)
        self.ex_style = int(f[10], 16)
        self.pid = int(f[11])

    def __repr__(self):
        return f'Window({self.handle:#x} {self.class_name!r} {self.title!r} visible={self.visible})'


def windows():
    code, lines = wininfo('list')
    return [Window(l) for l in lines if l.count('\t') >= 11]


def find_window(class_name, title):
    code, lines = wininfo('find', class_name or '-', title or '-')
    return Window(lines[0]) if code == 0 and lines else None


def wait_for(predicate, timeout=20.0, interval=0.2):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() > end:
            return value
        time.sleep(interval)


def message_boxes():
    """(handle, caption, text, pid) of every visible message box."""
    code, lines = wininfo('msgboxes')
    boxes = []
    for l in lines:
        f = l.split('\t')
        if len(f) >= 4:
            boxes.append((int(f[0], 16), f[1], f[2], int(f[3])))
    return boxes


def control_text(window, control_id):
    code, lines = wininfo('text', hex(window.handle), control_id)
    return lines[0] if code == 0 and lines else None


def check_state(window, control_id):
    code, lines = wininfo('check', hex(window.handle), control_id)
    return int(lines[0]) if code == 0 and lines else None


def combo(window, control_id):
    """(selected position, entries) of a combo box."""
    code, lines = wininfo('combo', hex(window.handle), control_id)
    if code != 0 or not lines:
        return None, []
    return int(lines[0]), lines[1:]


def post(window_or_handle, message, wparam=0, lparam=0):
    handle = window_or_handle.handle if isinstance(window_or_handle, Window) else window_or_handle
    code, _ = wininfo('post', hex(handle), hex(message), hex(wparam), str(lparam))
    return code == 0


def xdotool(*args):
    return subprocess.run(['xdotool', *[str(a) for a in args]], env=rig_env(), capture_output=True, timeout=30)


def screenshot(path, crop=None):
    args = ['import', '-window', 'root']
    if crop:
        x, y, w, h = crop
        args += ['-crop', f'{w}x{h}+{x}+{y}', '+repage']
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(args + [path], env=rig_env(), check=True, timeout=30)
    return path


def decoded_text(name):
    """A stored text of the program, decoded: read from the plain list the encoded header is made of."""
    with open(os.path.join(SOURCE_DIR, 'src', 'res', 'texts.txt'), encoding='utf-8') as f:
        for line in f:
            if line.startswith(name + '\t'):
                return line.rstrip('\n').split('\t', 1)[1]
    raise KeyError(name)


DEBUG_LOGS = []  # of every Program started here
KEPT_LOGS = {}  # the text of those whose working folder is gone, by their path


def _read_log(log):
    if log in KEPT_LOGS:
        return KEPT_LOGS[log]
    try:
        with open(log, 'rb') as f:
            return f.read().decode('gbk', errors='replace')
    except OSError:
        return None


def unchanged_frames(path):
    """Frames of a recording that the program stored empty because the screen had not changed since
    the frame before (a player shows that frame again), from the report of the Program that made it;
    0 when none said."""
    name = os.path.basename(path)
    for log in reversed(DEBUG_LOGS):
        text = _read_log(log)
        if text is None:
            continue
        found = re.findall(r'vant video: (.*?): \d+ frames coded, (\d+) unchanged', text)
        for file_name, count in reversed(found):
            if file_name == name:
                return int(count)
    return 0


class Program:
    """The real vant.exe started under Wine in a working folder of its own (removed when it has
    ended), against the rig's sound server or the one given."""

    def __init__(self, with_driver=True, workdir=None, pulse_server=None, client_config=None):
        self.own_workdir = workdir is None
        self.workdir = workdir or temporary_folder('vant-run-')
        if with_driver:
            driver = os.path.join(BUILD_DIR, 'x264vfw.dll')
            target = os.path.join(self.workdir, 'x264vfw.dll')
            if os.path.exists(driver):
                shutil.copy(driver, target)
            else:
                open(target, 'wb').close()
        command, env = wine_command(pulse_server, client_config)
        # Its debugger output: the program reports how the frames of each recording went.
        if command == [WINE_EXEC]:
            env['VANT_WINEDEBUG'] = '-all,+debugstr'
        else:
            env['WINEDEBUG'] = '-all,+debugstr'
        self.debug_log = os.path.join(self.workdir, 'debug.txt')
        DEBUG_LOGS.append(self.debug_log)
        with open(self.debug_log, 'wb') as log:
            self.process = spawn(command + [os.path.join(BUILD_DIR, 'vant.exe')], cwd=self.workdir, env=env,
                                 stdout=subprocess.DEVNULL, stderr=log)

    def wait_window(self, timeout=30):
        return wait_for(lambda: find_window('#32770', CAPTION), timeout)

    def wait_exit(self, timeout=30):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        self._ended()
        return code

    def _ended(self):
        guardlib.guard().forget(getattr(self.process, 'guard_entry', None))
        if self.own_workdir:
            # The program's report outlives its folder: recordings are looked at after it ended.
            log = getattr(self, 'debug_log', None)
            if log and log not in KEPT_LOGS:
                text = _read_log(log)
                if text is not None:
                    KEPT_LOGS[log] = text
            remove_folder(self.workdir)

    def close(self, timeout=30):
        """Closes the control window through its system menu, as a user would."""
        if self.process.poll() is None:
            window = find_window('#32770', CAPTION)
            if window:
                post(window, WM_SYSCOMMAND, SC_CLOSE, 0)
            if self.wait_exit(timeout) is None:
                self.kill()
        self._ended()
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.wait_exit(10)
