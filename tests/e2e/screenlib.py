"""Recordings checked against the screen they recorded, on any row of the rig: a still scene of
coloured cells over every monitor (monitor_scene.exe), the real program started with its window
parked, recordings started and stopped with the hot-key messages, and a decoded frame compared with
a screenshot taken while it recorded (X's screenshot has no pointer, so the pointer's image is what
differs). Windows point (x, y) is X point (x - left, y - top) of the virtual screen's origin."""
import json
import math
import os
import subprocess
import time
import unittest

import controlslib as c
import featureslib as f
import vantlib as v

FPS = 15
# The scene's cells (tests/e2e/monitor_scene.cpp).
CELL = 40
# Where the control window waits: on the primary, clear of the regions the tests record.
PARK = (900, 560)


def monitors():
    """[(device, left, top, width, height, primary)] as a program sees them, and the DPI."""
    _, lines = v.wininfo('monitors')
    found, dpi = [], None
    for line in lines:
        fields = line.split('\t')
        if fields[0] == 'monitor':
            found.append((fields[1], int(fields[2]), int(fields[3]), int(fields[4]), int(fields[5]),
                          fields[6].strip() == 'primary'))
        elif fields[0] == 'dpi':
            dpi = int(fields[1])
    return found, dpi


def screen():
    """The whole X screen as RGB bytes."""
    return subprocess.run(['import', '-window', 'root', '-depth', '8', 'rgb:-'], env=v.rig_env(), capture_output=True,
                          check=True, timeout=30).stdout


def pointer_place_near(x, y):
    """A place for the pointer near (x, y): 4 pixels into a dark grey cell of the scene without text,
    where the arrow's white and black both stand out and even the arrow of 144 DPI fits."""
    left, top = grey_cell_near(x, y)
    return left + 4, top + 4


def grey_cell_near(x, y):
    """Top-left corner of a dark grey cell of the scene near (x, y), without text."""
    for radius in range(0, 12):
        for dr in range(-radius, radius + 1):
            for dc in range(-radius, radius + 1):
                col, row = x // CELL + dc, y // CELL + dr
                # (85, 85, 85): darker than the grey on which the arrow's box is measured, so that
                # the arrow's shadow stays fainter than the threshold there too.
                if (col * 7 + row * 13 + 1000) % 64 == 21 and row % 4 != 0:
                    return col * CELL, row * CELL
    raise AssertionError('no grey cell near %d,%d' % (x, y))


def ffprobe_streams(path):
    out = subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-of', 'json', path], capture_output=True,
                         timeout=60)
    return json.loads(out.stdout or b'{}').get('streams', [])


def packets(path):
    """(position, size) of the video packets."""
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=pts,dts,size',
                          '-of', 'csv=p=0', path], capture_output=True, timeout=60).stdout.decode().split()
    result = []
    for line in out:
        fields = line.split(',')
        position = fields[0] if fields[0] != 'N/A' else fields[1]  # AVI packets carry only a decoding time
        if position != 'N/A':
            result.append((int(position), int(fields[2])))
    return result


def frame_at(path, position, width, height):
    """The decoded frame shown at a position of the 15 fps grid, RGB bytes."""
    out = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-vf', f'fps={FPS},select=eq(n\\,{position})', '-vsync',
                          '0', '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], capture_output=True,
                         timeout=120).stdout
    return out[:width * height * 3] if len(out) >= width * height * 3 else None


def keep_pair(folder, name, rect, frame, shot, at, screen_size):
    """The frame above the screen's rectangle, as FOLDER/NAME-LEFT,TOP,WIDTHxHEIGHT.png."""
    left, top, width, height = rect
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f'{name.split(".")[-1]}-{left},{top},{width}x{height}.png')
    crop = subprocess.run(['convert', '-size', '%dx%d' % screen_size, '-depth', '8', 'rgb:-', '-crop',
                           f'{width}x{height}+{at[0]}+{at[1]}', '+repage', 'rgb:-'], input=shot, capture_output=True,
                          check=True, timeout=60).stdout
    subprocess.run(['convert', '-size', f'{width}x{2 * height}', '-depth', '8', 'rgb:-', path], input=frame + crop,
                   check=True, timeout=60)
    print('   kept', path)


class ScreenRecordingCase(unittest.TestCase):
    """A test case with the scene on the screen and the program's recordings checked against it."""

    def setUp(self):
        f.forget_settings()
        self.addCleanup(f.forget_settings)
        for x in v.windows():
            if x.class_name == 'vant_monitor_scene':
                v.post(x.handle, c.WM_CLOSE)
        self.scene = v.spawn([v.WINE_EXEC, os.path.join(v.BUILD_DIR, 'monitor_scene.exe')], env=v.rig_env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(v.end, self.scene)
        reader = v.LineReader(self.scene.stdout)
        lines = []
        while not lines or not lines[-1].startswith('ready'):
            line = reader.readline(60)
            self.assertIsNotNone(line, 'the scene did not come up')
            lines.append(line)
        virtual = next(line.split() for line in lines if line.startswith('virtual'))
        self.virtual = tuple(int(x) for x in virtual[1:5])
        time.sleep(0.5)
        self.before = c.desktop_recordings()
        self.addCleanup(c.remove_new_recordings, set(self.before))

    def x_point(self, x, y):
        return x - self.virtual[0], y - self.virtual[1]

    def start(self):
        self.assertIsNone(c.main_window(), 'an instance of the program is running already')
        p = v.Program()
        self.addCleanup(c.close_program, p)
        w = p.wait_window()
        self.assertIsNotNone(w, 'the control window did not appear')
        v.wininfo('move', hex(w.handle), *PARK)
        w = v.wait_for(lambda: (lambda x: x if x and (x.left, x.top) == PARK else None)(c.main_window()), 10)
        self.assertIsNotNone(w)
        if v.check_state(w, c.IDC_RECORD_SOUND) == 1:
            v.wininfo('click', hex(w.handle), c.IDC_RECORD_SOUND)
        # The recorder's process has a cursor to draw once the pointer has been over its window.
        v.xdotool('mousemove', *self.x_point(w.left + 30, w.top + w.height - 10))
        time.sleep(0.4)
        return p, w

    def point_at(self, x, y, w=None):
        """The pointer to (x, y); with the control window w, by way of it, so that the arrow is the
        cursor the recording draws (the program's last cursor: after a drag of the frame, a size arrow)."""
        if w:
            v.xdotool('mousemove', *self.x_point(w.left + 30, w.top + w.height - 10))
            time.sleep(0.4)
        v.xdotool('mousemove', *self.x_point(x, y))
        time.sleep(0.3)

    def record(self, w, seconds, rect, pointer=None):
        """One recording of about `seconds` of the screen rectangle `rect` (Windows coordinates),
        checked against the screen; returns its packets."""
        start, stop = (int(v.wininfo('atom', name)[1][0], 0) for name in ('hotkeyqorvam', 'hotkeyqorvam2'))
        self.assertTrue(v.post(w, c.WM_HOTKEY, start, 0))
        # The recording began before the post returned and ends after the next one begins.
        t0 = time.time()
        time.sleep(seconds / 2)
        shot = screen()
        at = time.time() - t0
        time.sleep(max(0.0, seconds - (time.time() - t0)))
        held = time.time() - t0
        self.assertTrue(v.post(w, c.WM_HOTKEY, stop, 0))
        done = v.wait_for(lambda: v.control_text(w, c.IDC_STOP) == v.decoded_text('StopAfterRecording') and
                          v.control_text(w, c.IDC_START) == v.decoded_text('StartAfterRecording'), 30)
        self.assertTrue(done, 'the captions of a finished recording')
        new = v.wait_for(lambda: c.desktop_recordings() - self.before, 10)
        self.assertEqual(len(new or ()), 1, new)
        path = new.pop()
        self.before.add(path)
        self.assertEqual(v.message_boxes(), [])

        left, top, width, height = rect
        video = [s for s in ffprobe_streams(path) if s['codec_type'] == 'video']
        self.assertEqual(len(video), 1)
        self.assertEqual((video[0]['width'], video[0]['height']), (width, height), 'the file records the rectangle')
        written = [p for p in packets(path) if p[1] > 0]
        positions = int(video[0].get('nb_frames') or 0)
        self.assertTrue(written, 'frames were written')
        print(f'{rect}: first frame at position {written[0][0]}, {len(written)} frames written of {positions} '
              f'positions, {positions / FPS:.2f} s of video in a recording of at least {held:.2f} s')
        # With the grabbers proved ahead the first frame comes within 200 ms of Start (3 positions),
        # and the video is as long as the recording less that.
        self.assertLessEqual(written[0][0], 3, 'the first frame is late in the grid')
        self.assertGreaterEqual((positions - written[0][0]) / FPS, held - 0.2, 'the video began late')

        position = min(max(int(at * FPS) - written[0][0], 0), positions - 1)
        frame = frame_at(path, position, width, height)
        self.assertIsNotNone(frame)
        exclude = [(PARK[0] - 4, PARK[1] - 4, 400, 300)]
        if pointer:
            exclude.append((pointer[0] - 4, pointer[1] - 4, 40, 40))
        self.check_against_screen(frame, rect, shot, exclude)
        if pointer:
            self.check_pointer(frame, rect, shot, pointer)
        return written

    def check_against_screen(self, frame, rect, shot, exclude):
        """The frame is the screen's rectangle at its place: no shift of up to two pixels matches
        better, and inside the scene's cells all but a few of the pixels are close. With
        VANT_KEEP_FRAMES=FOLDER the frame and the screen's rectangle are kept there as one PNG."""
        left, top, width, height = rect
        screen_width = self.virtual[2]

        def kept(x, y):
            return not any(ex <= x < ex + ew and ey <= y < ey + eh for ex, ey, ew, eh in exclude)

        samples = [(x, y) for y in range(4, height - 4, 5) for x in range(4, width - 4, 5) if kept(left + x, top + y)]
        self.assertGreater(len(samples), 1000)
        errors = {}
        for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1), (2, 0), (-2, 0), (0, 2), (0, -2)):
            total = 0
            for x, y in samples:
                o = (y * width + x) * 3
                sx, sy = self.x_point(left + x + dx, top + y + dy)
                s = (sy * screen_width + sx) * 3
                total += sum((frame[o + k] - shot[s + k]) ** 2 for k in range(3))
            errors[(dx, dy)] = total / (3 * len(samples))
        best = min(errors, key=errors.get)

        # Colour is coded at half resolution (4:2:0): at a cell edge on an odd column or row the
        # colours of two cells mix, so the closeness is counted inside the cells.
        inner = [(x, y) for x, y in samples if 3 <= (left + x) % CELL < CELL - 3 and 3 <= (top + y) % CELL < CELL - 3]
        close = 0
        for x, y in inner:
            o = (y * width + x) * 3
            sx, sy = self.x_point(left + x, top + y)
            s = (sy * screen_width + sx) * 3
            close += max(abs(frame[o + k] - shot[s + k]) for k in range(3)) <= 24
        mse = errors[(0, 0)]
        psnr = 99.0 if mse == 0 else 10 * math.log10(255 ** 2 / mse)
        print(f'  against the screen: {close / len(inner):.1%} of {len(inner)} pixels inside the cells within 24; '
              f'PSNR {psnr:.1f} dB of {len(samples)} pixels at its place; best shift {best}')
        if os.environ.get('VANT_KEEP_FRAMES'):
            keep_pair(os.environ['VANT_KEEP_FRAMES'], self.id(), rect, frame, shot, self.x_point(left, top),
                      self.virtual[2:])
        self.assertEqual(best, (0, 0), f'the frame matches the screen better shifted: {errors}')
        self.assertGreater(close / len(inner), 0.98)

    def check_pointer(self, frame, rect, shot, pointer):
        """The pointer's image (the pixels that differ clearly from the screen, which X's screenshot
        shows without a pointer) sits on the pointer as the arrow's box says, to within a pixel."""
        left, top, width, height = rect
        out = v.wine(os.path.join(v.BUILD_DIR, 'video_scene.exe'), 'cursor', 'arrow').stdout.decode().split()
        bl, bt, br, bb = (int(x) for x in out[4:8])
        box = None
        # Inside the pointer's grey cell, clear of its edges, where colour coding mixes neighbours.
        cell_x, cell_y = pointer[0] // CELL * CELL, pointer[1] // CELL * CELL
        for y in range(cell_y + 3, cell_y + CELL - 3):
            for x in range(cell_x + 3, cell_x + CELL - 3):
                fx, fy = x - left, y - top
                if not (0 <= fx < width and 0 <= fy < height):
                    continue
                o = (fy * width + fx) * 3
                sx, sy = self.x_point(x, y)
                s = (sy * self.virtual[2] + sx) * 3
                if max(abs(frame[o + k] - shot[s + k]) for k in range(3)) > 60:
                    box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x),
                                                            max(box[3], y))
        want = (pointer[0] + bl, pointer[1] + bt, pointer[0] + br, pointer[1] + bb)
        print(f'  pointer image {box}, expected {want}')
        self.assertIsNotNone(box, 'no pointer in the frame')
        for k in range(4):
            self.assertLessEqual(abs(box[k] - want[k]), 1, (box, want))

    def region_frame(self, w):
        v.wininfo('click', hex(w.handle), c.IDC_FULL_SCREEN)
        frame = v.wait_for(lambda: v.find_window(c.FRAME_CLASS, c.FRAME_CLASS), 10)
        self.assertIsNotNone(frame, 'no region frame')
        return frame

    def frame_rect(self):
        fr = v.find_window(c.FRAME_CLASS, c.FRAME_CLASS)
        return (fr.left, fr.top, fr.width, fr.height)

    def drag(self, press, to):
        v.xdotool('mousemove', *self.x_point(*press))
        time.sleep(0.15)
        v.xdotool('mousedown', 1)
        time.sleep(0.05)
        for k in (1, 2, 3):
            v.xdotool('mousemove', *self.x_point(press[0] + (to[0] - press[0]) * k // 3,
                                            press[1] + (to[1] - press[1]) * k // 3))
            time.sleep(0.12)
        v.xdotool('mouseup', 1)
        time.sleep(0.2)
