"""Other programs that put known content on the screen: video_scene's coloured blocks and moving
square (and the colour expected at a point), moving_scene's changing desktop, the pointer's image, a window over the whole screen
that a user works in, the sound flasher and how late its flashes reached the screen, and the tick
that start_probe's window showed in a frame."""
import os
import queue
import subprocess
import threading
import time

import desktop as desk
import rig


POINTER = (600, 470)  # on the scene's grey, inside a new region frame's interior


class Scene:
    """The video_scene program: known content on the screen, below the recorder's windows."""

    def __init__(self, *rect):
        exe = os.path.join(rig.BUILD_DIR, 'video_scene.exe')
        self.process = rig.spawn([rig.WINE_EXEC, exe, *[str(a) for a in rect]], env=rig.rig_env(),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.blocks, self.background, self.mover = [], None, None
        reader = rig.LineReader(self.process.stdout)
        while True:
            try:
                line = reader.readline(60)
            except TimeoutError:
                line = None
            if line is None:
                rig.end(self.process)
                raise RuntimeError('the scene program did not come up')
            f = line.split()
            if not f:
                continue
            if f[0] == 'block':
                left, top, size, r, g, b = map(int, f[1:])
                self.blocks.append((left, top, size, (r, g, b)))
            elif f[0] == 'background':
                self.background = tuple(map(int, f[1:]))
            elif f[0] == 'mover':
                top, size, r, g, b = map(int, f[1:])
                self.mover = (top, size, (r, g, b))
            elif f[0] == 'ready':
                self.handle = int(f[1], 16)
                break
        time.sleep(0.5)

    def close(self):
        if self.process.poll() is None:
            desk.post(self.handle, desk.WM_CLOSE)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        rig.end(self.process)


def scene_colour(scene, x, y):
    for left, top, size, colour in scene.blocks:
        if left - 3 <= x < left + size + 3 and top - 3 <= y < top + size + 3:
            return colour
    return scene.background


def cursor_box(name='arrow'):
    out = rig.wine(os.path.join(rig.BUILD_DIR, 'video_scene.exe'), 'cursor', name).stdout.decode().split()
    hx, hy, l, t, r, b = (int(x) for x in (out[1], out[2], out[4], out[5], out[6], out[7]))
    return (hx, hy), (l, t, r, b)


class OtherProgram:
    """Another Wine program with a window over the whole screen (tests/wine/video_scene_tool.cpp),
    the window a user works in while the recorder waits behind it or in the tray."""

    def __init__(self, test):
        self.process = rig.spawn([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'video_scene.exe')], env=rig.rig_env(),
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
            desk.post(self.handle, desk.WM_CLOSE)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        # Its reader thread has seen the end of the pipe once the process is gone.
        time.sleep(0.1)
        self.process.stdout.close()


class MovingScene:
    """The moving_scene program over the whole screen: `states` desktop-like pictures, `period_ms`
    apiece once animated. Answers "ready" when it shows; commands: "animate", "show N", "quit"."""

    def __init__(self, states, period_ms):
        self.process = subprocess.Popen([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'moving_scene.exe'),
                                         str(states), str(period_ms)], env=rig.rig_env(), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def command(self, line, timeout=20):
        """Sends one command; the scene's answer, or None when none came in time."""
        self.process.stdin.write(line + '\n')
        self.process.stdin.flush()
        return self.answer(timeout)

    def answer(self, timeout=20):
        result = []
        reader = threading.Thread(target=lambda: result.append(self.process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(timeout)
        return result[0].strip() if result else None

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write('quit\n')
                self.process.stdin.flush()
                self.process.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait(timeout=10)


class Flasher:
    """The sound_flasher program: a window over `rect` (x, y, width, height) that turns white at
    each of `instants` (host monotonic seconds) and tells when each flash reached the screen. It is
    closed and ended with the test."""

    def __init__(self, test, rect, instants, env=None):
        clock = [str(int(round((t - rig.host_offset()) * 1000)) % (1 << 32)) for t in instants]  # timeGetTime
        self.process = rig.spawn([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'sound_flasher.exe'),
                                  *map(str, rect), *clock], env=env or rig.rig_env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        test.addCleanup(rig.end, self.process)
        self.lines = rig.LineReader(self.process.stdout)
        ready = (self.lines.readline(60) or '').split()
        test.assertEqual(ready[:1], ['ready'], 'the flasher window')
        self.window = int(ready[1], 16)
        test.addCleanup(desk.post, self.window, desk.WM_CLOSE)

    def lateness(self, count, timeout=30):
        """How late each of the first `count` flashes reached the screen, in seconds."""
        return flash_lateness(self.lines, count, timeout)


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


def tick_of(colour):
    """The tick that start_probe's window showed in a frame, from the mean colour of a block of it
    (red, green and blue each hold one digit of the tick); None for the black before Start."""
    r, g, b = colour
    if b < 64:
        return None
    return int(round((r - 8) / 16)) + 16 * int(round((g - 8) / 16)) + 256 * int(round((b - 136) / 16))
