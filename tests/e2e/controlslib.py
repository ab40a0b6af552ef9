"""Pieces the end-to-end tests of the recording controls, hot keys and region frame share: the
remote tool, control positions for xdotool, the tray icon's pixels, a watcher that records
every caption a control shows, and the program against a sound server of the test's own."""
import glob
import os
import subprocess
import threading
import time

import vantlib as v

IDC_START, IDC_STOP, IDC_RECORD_SOUND, IDC_FULL_SCREEN = 1000, 1001, 1009, 1010
IDC_WEB_LINK, IDC_VIEW_RECORDING = 1015, 1016
WM_HOTKEY = 0x0312
WM_CLOSE = 0x0010
# Out of the way of the tray window (top left) and of a new region frame (100..699, 100..499).
PARK = (900, 560)
FRAME_CLASS = 'selectvantwd'


def remote(*args):
    """Runs tools/remote.exe; returns its exit code."""
    return v.wine(os.path.join(v.BUILD_DIR, 'remote.exe'), *args).returncode


def item(window, control_id):
    """A control of window as a window record (screen rectangle included)."""
    code, lines = v.wininfo('item', hex(window.handle), control_id)
    return v.Window(lines[0]) if code == 0 and lines else None


def click_at(x, y, button=1):
    v.xdotool('mousemove', x, y)
    time.sleep(0.15)
    v.xdotool('click', button)


def click_control(window, control_id):
    """Clicks the middle of a control with the mouse, as a user would."""
    c = item(window, control_id)
    click_at(c.left + c.width // 2, c.top + c.height // 2)


def desktop_recordings():
    """The recordings on the desktop of the rig's Wine prefix."""
    prefix = v.rig_env()['WINEPREFIX']
    return set(glob.glob(os.path.join(prefix, 'drive_c', 'users', '*', 'Desktop', '*.avi')))


def remove_new_recordings(before):
    # These tests make short recordings only to drive the controls; the recording tests check files.
    for path in desktop_recordings() - before:
        os.remove(path)


def start_parked(test, sound_server=None):
    """Starts the program (against the rig's sound server or the v.SoundServer given), waits for its
    window and for start-up to be over, and parks the window where it hides neither the tray nor
    a region frame. Registers the clean-up with the test."""
    test.assertIsNone(main_window(), 'an instance of the program is running already')
    test.addCleanup(remove_new_recordings, desktop_recordings())
    if sound_server:
        p = v.Program(pulse_server=sound_server.pulse_server, client_config=sound_server.client_config)
    else:
        p = v.Program()
    test.addCleanup(close_program, p)
    return p, park_window(test, p)


def park_window(test, p):
    """Waits for the control window of the started program p, parks it and returns it."""
    w = p.wait_window()
    test.assertIsNotNone(w, 'the control window did not appear')
    test.assertIsNone(p.process.poll(), 'the program ended at start-up')
    v.wininfo('move', hex(w.handle), *PARK)
    w = v.wait_for(lambda: (lambda x: x if x and (x.left, x.top) == PARK else None)(v.find_window('#32770', v.CAPTION)), 10)
    test.assertIsNotNone(w, 'the control window could not be moved')
    # The start-up worker needs moments; give it a few, so a Start is not deferred.
    time.sleep(0.5)
    return w


def close_program(p):
    for box in v.message_boxes():
        v.post(box[0], WM_CLOSE)
    p.close()


def main_window():
    return v.find_window('#32770', v.CAPTION)


def start_text(window):
    return v.control_text(window, IDC_START)


class TextWatch:
    """Every text one control shows over a time, sampled about every millisecond by one process
    (tools/wininfo.exe watch): a caption that stands for moments ("0:1", the saving caption) is
    seen however slowly programs start, which a Wine process started per poll cannot promise.
    Start it before the action whose captions it is to see; wait_for() returns once a text has
    been shown, result() when the time is over. A context manager: leaving it ends the watch."""

    def __init__(self, window, control_id, milliseconds):
        cmd = [v.WINE_EXEC, os.path.join(v.BUILD_DIR, 'wininfo.exe'), 'watch', hex(window.handle), str(control_id),
               str(milliseconds)]
        self.process = v.spawn(cmd, env=v.rig_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        self.reader = v.LineReader(self.process.stdout, 'gbk')
        self.limit = milliseconds / 1000 + 60
        self.seen = []
        self.ended = False
        self.changed = threading.Condition()
        try:
            ready = self.reader.readline(60)
        except TimeoutError:
            ready = None
        if ready != 'ready':
            v.end(self.process)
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
        return v.end(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def texts(seen):
    return [t for _, t in seen]


def tray_window():
    tray = [x for x in v.windows() if x.class_name == '__winex11_standalone_tray' and x.visible]
    return tray[0] if tray else None


# Wine's tray window has a caption of its own; its icons sit in the client area below it.
TRAY_CAPTION_HEIGHT = 22


def tray_pixels():
    """(width, height, RGB bytes) of the tray window's client area, from a screenshot."""
    tray = tray_window()
    if tray is None:
        return None
    box = (tray.left, tray.top + TRAY_CAPTION_HEIGHT, tray.width, tray.height - TRAY_CAPTION_HEIGHT)
    x, y, w, h = box
    out = subprocess.run(['import', '-window', 'root', '-crop', f'{w}x{h}+{x}+{y}', '+repage', '-depth', '8', 'rgb:-'],
                         env=v.rig_env(), capture_output=True, check=True, timeout=30).stdout
    return w, h, out


def red_pixels(pixels):
    """How many pixels are strongly red: the record dot of icon 132; icon 128 has none."""
    w, h, data = pixels
    count = 0
    for i in range(0, w * h * 3, 3):
        r, g, b = data[i], data[i + 1], data[i + 2]
        if r > 180 and g < 90 and b < 90:
            count += 1
    return count


def differing_pixels(a, b):
    if a[0:2] != b[0:2]:
        return None
    return sum(1 for i in range(0, len(a[2]), 3) if a[2][i:i + 3] != b[2][i:i + 3])


def icon_centre():
    """Screen point of the first tray icon: the middle of the coloured pixels of the client area
    (the window's own border and background are grey and white)."""
    tray = tray_window()
    w, h, data = tray_pixels()
    xs, ys = [], []
    for y in range(h):
        for x in range(w):
            i = (y * w + x) * 3
            if max(data[i:i + 3]) - min(data[i:i + 3]) > 40:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return tray.left + (min(xs) + max(xs)) // 2, tray.top + TRAY_CAPTION_HEIGHT + (min(ys) + max(ys)) // 2


def visible_x_windows(name):
    """X windows with that name that are mapped: what a user can see of the program."""
    r = v.xdotool('search', '--onlyvisible', '--name', name)
    return [l for l in r.stdout.decode().split() if l.strip()]


def start_parked_with_own_sound(test):
    """start_parked() against a sound server of the test's own, which the test may hold (stop) to
    keep a recording with sound from finishing: the rig's server, shared with every later test,
    is never stopped. Returns (program, window, server)."""
    server = v.SoundServer()
    test.addCleanup(server.close)
    p, w = start_parked(test, server)
    return p, w, server


def drag_frame_right_edge(dx):
    """Drags the region frame's right edge dx pixels with the mouse; the frame afterwards."""
    f = v.find_window(FRAME_CLASS, FRAME_CLASS)
    x, y = f.left + f.width - 2, f.top + f.height // 2
    v.xdotool('mousemove', x, y)
    time.sleep(0.3)
    v.xdotool('mousedown', 1)
    time.sleep(0.2)
    v.xdotool('mousemove', x + dx, y)
    time.sleep(0.4)
    v.xdotool('mouseup', 1)
    time.sleep(0.3)
    return v.find_window(FRAME_CLASS, FRAME_CLASS)
