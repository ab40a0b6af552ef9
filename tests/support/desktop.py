"""Windows on the rig's desktop read and driven from outside: tools/wininfo.exe's listings, controls
and messages, clicks and keys (xdotool, posted messages), the program that holds a hot key, the
foreground window, the tray window's pixels, the screen's size and a pointer kept moving."""
import math
import os
import subprocess
import time

import rig


WM_SYSCOMMAND = 0x0112
SC_CLOSE = 0xF060
SC_MINIMIZE = 0xF020
WM_HOTKEY = 0x0312
WM_CLOSE = 0x0010
VK_UP, VK_DOWN = 0x26, 0x28
WM_KEYDOWN, WM_KEYUP = 0x0100, 0x0101
CB_SETCURSEL = 0x014E
MOD_CONTROL = 0x2


def wininfo(*args, timeout=30):
    """Runs tools/wininfo.exe; returns (exit code, lines decoded from code page 936)."""
    result = rig.wine(os.path.join(rig.BUILD_DIR, 'wininfo.exe'), *[str(a) for a in args], timeout=timeout)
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


def foreground():
    code, lines = wininfo('foreground')
    return Window(lines[0]) if code == 0 and lines else None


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


def item(window, control_id):
    """A control of window as a window record (screen rectangle included)."""
    code, lines = wininfo('item', hex(window.handle), control_id)
    return Window(lines[0]) if code == 0 and lines else None


def post(window_or_handle, message, wparam=0, lparam=0):
    handle = window_or_handle.handle if isinstance(window_or_handle, Window) else window_or_handle
    code, _ = wininfo('post', hex(handle), hex(message), hex(wparam), str(lparam))
    return code == 0


def click_at(x, y, button=1):
    rig.xdotool('mousemove', x, y)
    time.sleep(0.15)
    rig.xdotool('click', button)


def click_control(window, control_id):
    """Clicks the middle of a control with the mouse, as a user would."""
    c = item(window, control_id)
    click_at(c.left + c.width // 2, c.top + c.height // 2)


def focus_control_window(window):
    """Clicks an empty spot of the control window, as a user does before pressing a key."""
    click_at(window.left + window.width - 30, window.top + window.height - 20)
    time.sleep(0.3)


class KeyHolder:
    """Another program that holds one system-wide hot key for a while (tools/wininfo.exe hold-hotkey)."""

    def __init__(self, key, seconds):
        cmd = [rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'wininfo.exe'), 'hold-hotkey', str(MOD_CONTROL), hex(key),
               str(seconds)]
        self.seconds = seconds
        self.process = rig.spawn(cmd, env=rig.rig_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        try:
            self.state = (rig.LineReader(self.process.stdout).readline(60) or '').strip()
        except TimeoutError:
            self.state = 'no answer'

    def end(self):
        """Waits for the holder to give the key back after its time; ends it if it does not."""
        try:
            self.process.wait(timeout=self.seconds + 60)
        except subprocess.TimeoutExpired:
            pass
        rig.end(self.process)


def visible_x_windows(name):
    """X windows with that name that are mapped: what a user can see of the program."""
    r = rig.xdotool('search', '--onlyvisible', '--name', name)
    return [l for l in r.stdout.decode().split() if l.strip()]


def screen_size():
    out = subprocess.run(['xdpyinfo'], env=rig.rig_env(), capture_output=True, timeout=30).stdout.decode()
    return tuple(int(x) for x in out.split('dimensions:')[1].split()[0].split('x'))


def tray_window():
    tray = [x for x in windows() if x.class_name == '__winex11_standalone_tray' and x.visible]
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
                         env=rig.rig_env(), capture_output=True, check=True, timeout=30).stdout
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


def pointer_mover(env, size, seconds):
    """One xdotool process that moves the pointer round a circle, 20 steps a second."""
    w, h = size
    args = ['xdotool']
    for k in range(int(seconds * 20)):
        a = 2 * math.pi * k / 80
        args += ['mousemove', str(int(w / 2 + w / 4 * math.cos(a))), str(int(h / 2 + h / 4 * math.sin(a))),
                 'sleep', '0.05']
    return subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
