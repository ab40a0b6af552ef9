"""The test rig from outside: its folders and environment, Windows programs run under its Wine,
children and folders that end with the test (through the guard), lines read from a child with a
time limit, waiting for a condition, X input (xdotool) and screenshots, paths as Wine sees them
and the host's clock against Wine's."""
import os
import select
import shutil
import subprocess
import tempfile
import time

import guard


SOURCE_DIR = os.environ.get('VANT_SOURCE_DIR', os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..')))
BUILD_DIR = os.environ.get('VANT_BUILD_DIR', os.path.join(SOURCE_DIR, 'build', 'win32'))
WINE_EXEC = os.path.join(SOURCE_DIR, 'scripts', 'wine-exec')
RIG_ENV = os.path.join(os.environ.get('VANT_CACHE', os.path.join(SOURCE_DIR, '.cache')), 'rig', 'env')
ARTIFACTS = os.path.join(BUILD_DIR, 'test-artifacts')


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


def wine(*args, cwd=None, timeout=60, check=False):
    return subprocess.run([WINE_EXEC, *args], cwd=cwd, env=rig_env(), capture_output=True, timeout=timeout,
                          check=check)


def spawn(args, **kwargs):
    """A child process that is ended with the test however the test ends (see guard); end it
    with end() on the test's own paths."""
    process = subprocess.Popen(args, **kwargs)
    process.guard_entry = guard.guard().end_process(process.pid)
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
    guard.guard().forget(getattr(process, 'guard_entry', None))
    return process.returncode


def temporary_folder(prefix):
    """A folder of the test's own that goes with the test; remove it with remove_folder()."""
    path = tempfile.mkdtemp(prefix=prefix)
    _folders[path] = guard.guard().remove_folder(path)
    return path


_folders = {}


def remove_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    guard.guard().forget(_folders.pop(path, None))


def keep_folder(path):
    """The folder stays after the test (files kept for a look)."""
    guard.guard().forget(_folders.pop(path, None))


def held_open(path):
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            for fd in os.listdir(f'/proc/{pid}/fd'):
                if os.readlink(f'/proc/{pid}/fd/{fd}') == path:
                    return True
        except OSError:
            continue
    return False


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


def wait_for(predicate, timeout=20.0, interval=0.2):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() > end:
            return value
        time.sleep(interval)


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


def z_path(path):
    """A Linux path as Wine's drive Z sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def host_offset():
    """Seconds to add to a Wine timeGetTime reading (the raw monotonic clock) to get time.monotonic()."""
    return time.clock_gettime(time.CLOCK_MONOTONIC) - time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
