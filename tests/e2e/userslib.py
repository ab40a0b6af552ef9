"""Pieces the end-to-end tests of user actions share: registry values changed for one test and put
back on every path, Wine paths of the prefix's folders, stand-in programs that write down how
they were started, recordings driven to their end and the files read with ffprobe and ffmpeg."""
import json
import queue
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

import controlslib as c
import vantlib as v

SHELL_FOLDERS = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
VK_UP, VK_DOWN = 0x26, 0x28
WM_KEYDOWN, WM_KEYUP = 0x0100, 0x0101
CB_SETCURSEL = 0x014E
NAME_PATTERN = re.compile(r'^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.avi$')


def reg_query(key, name):
    """(type, data) of a registry value, or None when it does not exist. name None: the default value."""
    args = ['reg', 'query', key] + (['/ve'] if name is None else ['/v', name])
    result = v.wine(*args)
    if result.returncode != 0:
        return None
    for line in result.stdout.decode('gbk', 'replace').splitlines():
        m = re.match(r'^\s+(.*?)\s+(REG_\w+)\s+(.*)$', line)
        if m:
            return m.group(2), m.group(3).strip()
    return None


def reg_set(key, name, kind, data):
    args = ['reg', 'add', key] + (['/ve'] if name is None else ['/v', name]) + ['/t', kind, '/d', data, '/f']
    result = v.wine(*args)
    if result.returncode != 0:
        raise RuntimeError('reg add %s failed: %r' % (key, result.stderr[-300:]))


def reg_override(test, key, name, kind, data):
    """Sets a registry value for the test; the old value (or its absence) comes back at its end."""
    before = reg_query(key, name)

    def restore():
        if before is None:
            v.wine('reg', 'delete', key, *(['/ve'] if name is None else ['/v', name]), '/f')
        else:
            reg_set(key, name, before[0], before[1])
    test.addCleanup(restore)
    reg_set(key, name, kind, data)
    test.assertEqual(reg_query(key, name), (kind, data), 'the registry value did not take')


def reg_key_override(test, key):
    """A key of the test's own: deleted, with all below it, at the test's end. The key must not exist."""
    test.assertIsNone(reg_query(key, None), 'the key exists already: ' + key)
    test.addCleanup(v.wine, 'reg', 'delete', key, '/f')


def drive_c():
    return os.path.join(v.rig_env()['WINEPREFIX'], 'drive_c')


def windows_path(path):
    """The Wine path of a file or folder under the prefix's drive C."""
    rel = os.path.relpath(os.path.realpath(path), os.path.realpath(drive_c()))
    if rel.startswith('..'):
        raise ValueError('not on drive C: ' + path)
    return 'C:\\' + rel.replace('/', '\\')


def temp_folder(test, prefix):
    """A new folder on the prefix's drive C, removed at the test's end."""
    folder = tempfile.mkdtemp(prefix=prefix, dir=drive_c())
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


def wine_user():
    users = os.path.join(drive_c(), 'users')
    return next(n for n in sorted(os.listdir(users)) if n != 'Public' and os.path.isdir(os.path.join(users, n)))


class StandIn:
    """A copy of the stand-in program (tests/wine/video_fake_explorer.cpp) under a name of the
    test's choice: started, it appends its command line to explorer-command.txt beside itself."""

    def __init__(self, folder, name):
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, name)
        shutil.copy(os.path.join(v.BUILD_DIR, 'fake_explorer', 'explorer.exe'), self.path)
        self.log = os.path.join(folder, 'explorer-command.txt')

    def commands(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, 'rb') as f:
            return [l.strip() for l in f.read().decode('gbk').splitlines() if l.strip()]

    def wait_command(self, timeout=15):
        return v.wait_for(lambda: self.commands(), timeout)


def ffprobe(path):
    out = subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-show_format', '-of', 'json', path],
                         capture_output=True, timeout=60)
    return json.loads(out.stdout or b'{}')


def video_stream(test, path):
    video = [s for s in ffprobe(path).get('streams', []) if s['codec_type'] == 'video']
    test.assertEqual(len(video), 1, 'one video stream in ' + path)
    test.assertEqual(video[0]['codec_name'], 'h264')
    return video[0]


def written_frames(path):
    """How many frames the recording delivered: the coded ones, and those the program stored empty
    because the screen had not changed (a player shows the frame before again). Positions that
    were missed are not counted."""
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=size', '-of',
                          'csv=p=0', path], capture_output=True, timeout=60)
    coded = sum(1 for l in out.stdout.decode().split() if l.strip().isdigit() and int(l) > 0)
    return coded + v.unchanged_frames(path)


def decoded_frames(path, width, height, every=1):
    """The decoded frames (every n-th of them), RGB24 bytes each."""
    # One frame per position of the 15 fps grid, as a player shows them: a frame stored empty
    # (nothing changed) repeats the one before.
    args = ['ffmpeg', '-v', 'error', '-i', path]
    select = f',select=not(mod(n\\,{every}))' if every > 1 else ''
    args += ['-vf', 'fps=15' + select, '-vsync', '0']
    out = subprocess.run(args + ['-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], capture_output=True, timeout=300)
    size = width * height * 3
    return [out.stdout[i:i + size] for i in range(0, len(out.stdout) - size + 1, size)]


def finished(window):
    """True once the last recording has closed its file (both captions back)."""
    return (v.control_text(window, c.IDC_STOP) == v.decoded_text('StopAfterRecording') and
            v.control_text(window, c.IDC_START) == v.decoded_text('StartAfterRecording'))


def new_files(folder, before):
    return sorted(set(os.listdir(folder)) - before)


def start_text_is(window, wanted, timeout=5.0):
    return v.wait_for(lambda: c.start_text(window) == wanted, timeout, 0.05)


def reg_remove_key(test, key):
    """Removes a registry key that holds only its default value; it comes back at the test's end."""
    before = reg_query(key, None)
    test.assertIsNotNone(before, 'no key to remove: ' + key)
    test.addCleanup(reg_set, key, None, before[0], before[1])
    v.wine('reg', 'delete', key, '/f')
    test.assertIsNone(reg_query(key, None), 'the key is still there: ' + key)


class OtherProgram:
    """Another Wine program with a window over the whole screen (tests/wine/video_scene_tool.cpp),
    the window a user works in while the recorder waits behind it or in the tray."""

    def __init__(self, test):
        self.process = v.spawn([v.WINE_EXEC, os.path.join(v.BUILD_DIR, 'video_scene.exe')], env=v.rig_env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        test.addCleanup(self.close)
        self.handle = None
        # Its lines are read on a thread of their own, so that the wait for "ready" has an end.
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l) for l in self.process.stdout] + [lines.put(b'')],
                         daemon=True).start()
        end = time.time() + 60
        while time.time() < end:
            try:
                f = lines.get(timeout=max(0.1, end - time.time())).decode().split()
            except queue.Empty:
                break
            if not f and self.process.poll() is not None:
                break
            if f and f[0] == 'ready':
                self.handle = int(f[1], 16)
                break
        test.assertIsNotNone(self.handle, 'the other program did not start')

    def close(self):
        if self.process.poll() is None:
            v.post(self.handle, c.WM_CLOSE)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        # Its reader thread has seen the end of the pipe once the process is gone.
        time.sleep(0.1)
        self.process.stdout.close()


def foreground():
    code, lines = v.wininfo('foreground')
    return v.Window(lines[0]) if code == 0 and lines else None


def screen_size():
    out = subprocess.run(['xdpyinfo'], env=v.rig_env(), capture_output=True, timeout=30).stdout.decode()
    return tuple(int(x) for x in out.split('dimensions:')[1].split()[0].split('x'))
