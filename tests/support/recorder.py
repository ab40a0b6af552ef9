"""The program under test, vant.exe, started under Wine and driven from outside as a user would:
its control window found, parked and closed, its controls and menu ids, the remote tool, the
hot-key messages, the recordings it writes on the desktop (names, the file it has open, those it
made during a test), its captions watched as they change, and the report of each recording it
gives on the debugger output."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

import desktop as desk
import guard
import program_report
import rig
import sound_server
import wine_prefix as wp


CAPTION = 'Vant Recorder v9.0'
IDC_START, IDC_STOP, IDC_RECORD_SOUND, IDC_FULL_SCREEN = 1000, 1001, 1009, 1010
IDC_WEB_LINK, IDC_VIEW_RECORDING = 1015, 1016
IDC_MOUSE = 1011
# Out of the way of the tray window (top left) and of a new region frame (100..699, 100..499).
PARK = (900, 560)
FRAME_CLASS = 'selectvantwd'


# The system menu's items (src/app/system_menu.h).
MENU_SHOW_CLICKS = 0x1000
MENU_SOUND_DEFAULT = 0x1100
MENU_SOUND_STEP = 0x10


def menu_sound_device(index):
    return MENU_SOUND_DEFAULT + MENU_SOUND_STEP * (index + 1)


def decoded_text(name):
    """A stored text of the program, decoded: read from the plain list the encoded header is made of."""
    with open(os.path.join(rig.SOURCE_DIR, 'src', 'res', 'texts.txt'), encoding='utf-8') as f:
        for line in f:
            if line.startswith(name + '\t'):
                return line.rstrip('\n').split('\t', 1)[1]
    raise KeyError(name)


class Program:
    """The real vant.exe started under Wine in a working folder of its own (removed when it has
    ended), against the rig's sound server or the one given."""

    def __init__(self, with_driver=True, workdir=None, pulse_server=None, client_config=None):
        self.own_workdir = workdir is None
        self.workdir = workdir or rig.temporary_folder('vant-run-')
        if with_driver:
            driver = os.path.join(rig.BUILD_DIR, 'x264vfw.dll')
            target = os.path.join(self.workdir, 'x264vfw.dll')
            if os.path.exists(driver):
                shutil.copy(driver, target)
            else:
                open(target, 'wb').close()
        command, env = rig.wine_command(pulse_server, client_config)
        # Its debugger output: the program reports how the frames of each recording went.
        if command == [rig.WINE_EXEC]:
            env['VANT_WINEDEBUG'] = '-all,+debugstr'
        else:
            env['WINEDEBUG'] = '-all,+debugstr'
        self.debug_log = os.path.join(self.workdir, 'debug.txt')
        program_report.DEBUG_LOGS.append(self.debug_log)
        with open(self.debug_log, 'wb') as log:
            self.process = rig.spawn(command + [os.path.join(rig.BUILD_DIR, 'vant.exe')], cwd=self.workdir, env=env,
                                     stdout=subprocess.DEVNULL, stderr=log)

    def wait_window(self, timeout=30):
        return rig.wait_for(lambda: desk.find_window('#32770', CAPTION), timeout)

    def wait_exit(self, timeout=30):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        self._ended()
        return code

    def _ended(self):
        guard.guard().forget(getattr(self.process, 'guard_entry', None))
        if self.own_workdir:
            # The program's report outlives its folder: recordings are looked at after it ended.
            log = getattr(self, 'debug_log', None)
            if log and log not in program_report.KEPT_LOGS:
                text = program_report.read_log(log)
                if text is not None:
                    program_report.KEPT_LOGS[log] = text
            rig.remove_folder(self.workdir)

    def close(self, timeout=30):
        """Closes the control window through its system menu, as a user would."""
        if self.process.poll() is None:
            window = desk.find_window('#32770', CAPTION)
            if window:
                desk.post(window, desk.WM_SYSCOMMAND, desk.SC_CLOSE, 0)
            if self.wait_exit(timeout) is None:
                self.kill()
        self._ended()
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.wait_exit(10)


def main_window():
    return desk.find_window('#32770', CAPTION)


def start_parked(test, server=None):
    """Starts the program (against the rig's sound server or the sound_server.SoundServer given), waits
    for its window and for start-up to be over, and parks the window where it hides neither the tray
    nor a region frame. Registers the clean-up with the test."""
    test.assertIsNone(main_window(), 'an instance of the program is running already')
    test.addCleanup(remove_new_recordings, desktop_recordings())
    if server:
        p = Program(pulse_server=server.pulse_server, client_config=server.client_config)
    else:
        p = Program()
    test.addCleanup(close_program, p)
    return p, park_window(test, p)


def park_window(test, p):
    """Waits for the control window of the started program p, parks it and returns it."""
    w = p.wait_window()
    test.assertIsNotNone(w, 'the control window did not appear')
    test.assertIsNone(p.process.poll(), 'the program ended at start-up')
    desk.wininfo('move', hex(w.handle), *PARK)
    w = rig.wait_for(lambda: (lambda x: x if x and (x.left, x.top) == PARK else None)(main_window()), 10)
    test.assertIsNotNone(w, 'the control window could not be moved')
    # The start-up worker needs moments; give it a few, so a Start is not deferred.
    time.sleep(0.5)
    return w


def start_parked_with_own_sound(test):
    """start_parked() against a sound server of the test's own, which the test may hold (stop) to
    keep a recording with sound from finishing: the rig's server, shared with every later test,
    is never stopped. Returns (program, window, server)."""
    server = sound_server.SoundServer()
    test.addCleanup(server.close)
    p, w = start_parked(test, server)
    return p, w, server


def close_program(p):
    for box in desk.message_boxes():
        desk.post(box[0], desk.WM_CLOSE)
    p.close()


def start_text(window):
    return desk.control_text(window, IDC_START)


def recorded_seconds(window):
    """The seconds the elapsed caption ("m:s") on Start shows, or None while it shows anything else."""
    m = re.fullmatch(r'(\d+):(\d\d?)', start_text(window) or '')
    return int(m.group(1)) * 60 + int(m.group(2)) if m else None


def recorded_for(window, seconds, timeout=5.0):
    """Waits until the elapsed caption shows at least `seconds`; a caption that went past it while
    the test looked elsewhere still counts."""
    return rig.wait_for(lambda: (recorded_seconds(window) or 0) >= seconds, timeout, 0.05)


def finished(window):
    """True once the last recording has closed its file (both captions back)."""
    return (desk.control_text(window, IDC_STOP) == decoded_text('StopAfterRecording') and
            desk.control_text(window, IDC_START) == decoded_text('StartAfterRecording'))


def remote(*args):
    """Runs tools/remote.exe; returns its exit code."""
    return rig.wine(os.path.join(rig.BUILD_DIR, 'remote.exe'), *args).returncode


def hot_key(window, name):
    """Posts the hot-key message of the program's Start ('hotkeyqorvam') or Stop ('hotkeyqorvam2')
    key to its window."""
    code, lines = desk.wininfo('atom', name)
    return desk.post(window, desk.WM_HOTKEY, int(lines[0], 0), 0)


class Recorder:
    """The program under test driven by the remote tool, as a user's script would."""

    def __init__(self, window):
        self.window = window

    def start(self):
        return remote('start') == 0

    def stop(self):
        return remote('stop') == 0

    def wait_finished(self, timeout=60):
        """The file is complete once the recording thread has put the captions back."""
        return rig.wait_for(lambda: finished(self.window), timeout)


def record_with_hot_keys(test, program, window, seconds, during=None):
    """One recording of about `seconds` started and stopped with the hot-key messages; returns a
    copy of its file in a folder of the test's own, and removes the original."""
    t0 = time.time()
    test.assertTrue(hot_key(window, 'hotkeyqorvam'))
    path = rig.wait_for(lambda: open_recording(program.process.pid), 5)
    test.assertIsNotNone(path, 'the program opened no recording file')
    held = os.open(path, os.O_RDONLY)
    try:
        if during:
            during()
        time.sleep(max(0.0, seconds - (time.time() - t0)))
        test.assertTrue(hot_key(window, 'hotkeyqorvam2'))
        test.assertTrue(rig.wait_for(lambda: open_recording(program.process.pid) is None, 30), 'the file is released')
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


class TextWatch:
    """Every text one control shows over a time, sampled about every millisecond by one process
    (tools/wininfo.exe watch): a caption that stands for moments ("0:1", the saving caption) is
    seen however slowly programs start, which a Wine process started per poll cannot promise.
    Start it before the action whose captions it is to see; wait_for() returns once a text has
    been shown, result() when the time is over. A context manager: leaving it ends the watch."""

    def __init__(self, window, control_id, milliseconds):
        cmd = [rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'wininfo.exe'), 'watch', hex(window.handle), str(control_id),
               str(milliseconds)]
        self.process = rig.spawn(cmd, env=rig.rig_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        self.reader = rig.LineReader(self.process.stdout, 'gbk')
        self.limit = milliseconds / 1000 + 60
        self.seen = []
        self.ended = False
        self.changed = threading.Condition()
        try:
            ready = self.reader.readline(60)
        except TimeoutError:
            ready = None
        if ready != 'ready':
            rig.end(self.process)
            raise RuntimeError('wininfo watch did not start: %r' % ready)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            while (line := self.reader.readline(self.limit)) is not None:
                ms, _, text = line.partition('\t')
                with self.changed:
                    self.seen.append((int(ms), text))
                    self.changed.notify_all()
        except (TimeoutError, ValueError, OSError):
            pass
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def wait_for(self, wanted, timeout):
        """True once the control has shown wanted (a text, or a test of the texts so far) since the
        watch began; False when timeout seconds pass first or the watch ends without it."""
        test = wanted if callable(wanted) else (lambda shown: wanted in shown)
        deadline = time.monotonic() + timeout
        with self.changed:
            while not test([t for _, t in self.seen]):
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    return False
                self.changed.wait(left)
            return True

    def texts(self):
        with self.changed:
            return [t for _, t in self.seen]

    def result(self, timeout=60):
        """[(milliseconds, text)] in the order shown, once the watch's time is over."""
        self.thread.join(timeout=self.limit + timeout)
        code = self.stop()
        if not self.seen:
            raise RuntimeError('wininfo watch gave nothing (exit %s)' % code)
        return list(self.seen)

    def stop(self):
        # The reader sees the output end before the pipe is closed, never a descriptor reused.
        if self.process.poll() is None:
            self.process.kill()
        self.thread.join(timeout=10)
        return rig.end(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def texts(seen):
    return [t for _, t in seen]


def drag_frame_right_edge(dx):
    """Drags the region frame's right edge dx pixels with the mouse; the frame afterwards."""
    f = desk.find_window(FRAME_CLASS, FRAME_CLASS)
    x, y = f.left + f.width - 2, f.top + f.height // 2
    rig.xdotool('mousemove', x, y)
    time.sleep(0.3)
    rig.xdotool('mousedown', 1)
    time.sleep(0.2)
    rig.xdotool('mousemove', x + dx, y)
    time.sleep(0.4)
    rig.xdotool('mouseup', 1)
    time.sleep(0.3)
    return desk.find_window(FRAME_CLASS, FRAME_CLASS)


NAME_PATTERN = re.compile(r'^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.avi$')


def recordings():
    return set(glob.glob(os.path.join(wp.desktop_dir(), '????-??-?? ??-??-??.avi')))


def desktop_recordings():
    """The recordings on the desktop of the rig's Wine prefix."""
    prefix = rig.rig_env()['WINEPREFIX']
    return set(glob.glob(os.path.join(prefix, 'drive_c', 'users', '*', 'Desktop', '*.avi')))


def remove_new_recordings(before):
    # These tests make short recordings only to drive the controls; the recording tests check files.
    for path in desktop_recordings() - before:
        os.remove(path)


def new_files(folder, before):
    return sorted(set(os.listdir(folder)) - before)


def wait_new_recording(before, timeout=10):
    found = rig.wait_for(lambda: sorted(desktop_recordings() - before), timeout)
    return found or []


def names_between(t0, t1):
    names = set()
    t = int(t0) - 1
    while t <= int(t1) + 1:
        names.add(time.strftime('%Y-%m-%d %H-%M-%S.avi', time.localtime(t)))
        t += 1
    return names


def open_recording(pid):
    """The recording file that process pid (or one of its children: Wine's loader) has open."""
    family, changed = {pid}, True
    while changed:
        changed = False
        for entry in os.listdir('/proc'):
            if entry.isdigit() and int(entry) not in family:
                try:
                    with open(f'/proc/{entry}/stat') as f:
                        parent = int(f.read().rsplit(')', 1)[1].split()[1])
                except OSError:
                    continue
                if parent in family:
                    family.add(int(entry))
                    changed = True
    for member in family:
        try:
            for fd in os.listdir(f'/proc/{member}/fd'):
                target = os.readlink(f'/proc/{member}/fd/{fd}')
                if target.endswith('.avi') and os.path.dirname(target) == wp.desktop_dir():
                    return target
        except OSError:
            continue
    return None


def settle(seconds=1.0):
    # The sound side lets go of its buffers just after the captions change.
    time.sleep(seconds)


def keep(path, folder):
    """A copy of a failed recording among the test artifacts (the tests' clean-up removes the original)."""
    target = os.path.join(rig.ARTIFACTS, folder)
    os.makedirs(target, exist_ok=True)
    shutil.copy(path, target)
    return os.path.join(target, os.path.basename(path))


def wave_in_devices(sound=None):
    """index -> name of the wave-in devices as a program sees them, against the rig's sound server
    or the one given (pulse_server, client_config)."""
    command, env = rig.wine_command(sound.pulse_server if sound else None, sound.client_config if sound else None)
    r = subprocess.run(command + [os.path.join(rig.BUILD_DIR, 'wave_in_list.exe')], env=env, capture_output=True,
                       timeout=60)
    devices = {}
    for line in r.stdout.decode('gbk', errors='replace').splitlines():
        index, _, name = line.partition('\t')
        devices[int(index)] = name.rstrip('\r')
    return devices


class StandIn:
    """A copy of the stand-in program (tests/wine/video_fake_explorer.cpp) under a name of the
    test's choice: started, it appends its command line to explorer-command.txt beside itself."""

    def __init__(self, folder, name):
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, name)
        shutil.copy(os.path.join(rig.BUILD_DIR, 'fake_explorer', 'explorer.exe'), self.path)
        self.log = os.path.join(folder, 'explorer-command.txt')

    def commands(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, 'rb') as f:
            return [l.strip() for l in f.read().decode('gbk').splitlines() if l.strip()]

    def wait_command(self, timeout=15):
        return rig.wait_for(lambda: self.commands(), timeout)
