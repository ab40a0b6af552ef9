"""Pieces the end-to-end tests of the recording controls, hot keys and region frame share: the
remote tool, control positions for xdotool, the tray icon's pixels, and a watcher that records
every caption a control shows."""
import glob
import os
import signal
import subprocess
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


def start_parked(test):
    """Starts the program, waits for its window and for start-up to be over, and parks the window
    where it hides neither the tray nor a region frame. Registers the clean-up with the test."""
    test.assertIsNone(main_window(), 'an instance of the program is running already')
    test.addCleanup(remove_new_recordings, desktop_recordings())
    p = v.Program()
    test.addCleanup(close_program, p)
    w = p.wait_window()
    test.assertIsNotNone(w, 'the control window did not appear')
    test.assertIsNone(p.process.poll(), 'the program ended at start-up')
    v.wininfo('move', hex(w.handle), *PARK)
    w = v.wait_for(lambda: (lambda x: x if x and (x.left, x.top) == PARK else None)(v.find_window('#32770', v.CAPTION)), 10)
    test.assertIsNotNone(w, 'the control window could not be moved')
    # The start-up worker needs moments; give it a few, so a Start is not deferred.
    time.sleep(0.5)
    return p, w


def close_program(p):
    for box in v.message_boxes():
        v.post(box[0], WM_CLOSE)
    p.close()


def main_window():
    return v.find_window('#32770', v.CAPTION)


def start_text(window):
    return v.control_text(window, IDC_START)


class TextWatch:
    """Every text one control shows over a time, sampled about every millisecond from outside."""

    def __init__(self, window, control_id, milliseconds):
        cmd = [v.WINE_EXEC, os.path.join(v.BUILD_DIR, 'wininfo.exe'), 'watch', hex(window.handle), str(control_id),
               str(milliseconds)]
        self.process = subprocess.Popen(cmd, env=v.rig_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready = self.process.stdout.readline().decode('gbk', errors='replace').strip()
        if ready != 'ready':
            raise RuntimeError('wininfo watch did not start: %r' % ready)

    def result(self, timeout=60):
        """[(milliseconds, text)] in the order shown."""
        # Read through the buffered pipe: lines that came in with "ready" already sit in its buffer,
        # where communicate(), reading the descriptor itself, would never see them.
        out = self.process.stdout.read()
        err = self.process.stderr.read()
        self.process.wait(timeout=timeout)
        if not out.strip():
            raise RuntimeError('wininfo watch gave nothing (exit %s): %r' % (self.process.returncode, err[-500:]))
        seen = []
        for line in out.decode('gbk', errors='replace').splitlines():
            ms, _, text = line.partition('\t')
            seen.append((int(ms), text))
        return seen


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


class HeldSoundServer:
    """Stops the rig's sound server (SIGSTOP) so that a recording with sound cannot finish its
    file: its sound side waits for the device, and the recording thread for the sound side.
    release() lets the server, and so the recording, go on. Stopping a thread of the program
    from outside instead can leave it holding a lock the window needs."""

    def __init__(self, test):
        pid_file = os.path.join(os.path.dirname(v.RIG_ENV), 'pulse.pid')
        if not os.path.exists(pid_file):
            test.skipTest('the sound server was not started by the rig')
        with open(pid_file) as f:
            self.pid = int(f.read().strip())
        os.kill(self.pid, signal.SIGSTOP)
        self.held = True
        test.addCleanup(self.release)

    def release(self):
        if self.held:
            os.kill(self.pid, signal.SIGCONT)
            self.held = False
