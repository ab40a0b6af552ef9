"""Shared pieces of the end-to-end tests: the rig's environment, starting the real program under
Wine, reading its windows from outside (tools/wininfo.exe), X input with xdotool, screenshots."""
import os
import re
import shutil
import subprocess
import tempfile
import time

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


def unchanged_frames(path):
    """Frames of a recording that the program stored empty because the screen had not changed since
    the frame before (a player shows that frame again), from the report of the Program that made it;
    0 when none said."""
    name = os.path.basename(path)
    for log in reversed(DEBUG_LOGS):
        try:
            with open(log, 'rb') as f:
                text = f.read().decode('gbk', errors='replace')
        except OSError:
            continue
        found = re.findall(r'vant video: (.*?): \d+ frames coded, (\d+) unchanged', text)
        for file_name, count in reversed(found):
            if file_name == name:
                return int(count)
    return 0


class Program:
    """The real vant.exe started under Wine in a working folder of its own."""

    def __init__(self, with_driver=True, workdir=None):
        self.workdir = workdir or tempfile.mkdtemp(prefix='vant-run-')
        if with_driver:
            driver = os.path.join(BUILD_DIR, 'x264vfw.dll')
            target = os.path.join(self.workdir, 'x264vfw.dll')
            if os.path.exists(driver):
                shutil.copy(driver, target)
            else:
                open(target, 'wb').close()
        # Its debugger output: the program reports how the frames of each recording went.
        self.debug_log = os.path.join(self.workdir, 'debug.txt')
        DEBUG_LOGS.append(self.debug_log)
        with open(self.debug_log, 'wb') as log:
            self.process = subprocess.Popen([WINE_EXEC, os.path.join(BUILD_DIR, 'vant.exe')], cwd=self.workdir,
                                            env=dict(rig_env(), VANT_WINEDEBUG='-all,+debugstr'),
                                            stdout=subprocess.DEVNULL, stderr=log)

    def wait_window(self, timeout=30):
        return wait_for(lambda: find_window('#32770', CAPTION), timeout)

    def wait_exit(self, timeout=30):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self, timeout=30):
        """Closes the control window through its system menu, as a user would."""
        if self.process.poll() is None:
            window = find_window('#32770', CAPTION)
            if window:
                post(window, WM_SYSCOMMAND, SC_CLOSE, 0)
            if self.wait_exit(timeout) is None:
                self.kill()
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
