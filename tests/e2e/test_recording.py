"""Recordings with real video under Wine on Xvfb: known content on the screen (the video_scene
program's coloured blocks, text and moving square, the pointer at a known place), recordings
started and stopped with the hot-key message, and the AVI files checked with ffprobe and ffmpeg:
stream, rate and size, share of the frame grid written, colours, the pointer's image, region
mode, a region past the screen's edge, Stop during set-up, ten recordings in a row, the
captions, the view link and closing during a recording."""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import guardlib
import vantlib as v
import controlslib as c

FPS = 15
IDC_MOUSE = 1011
DESKTOP = None
POINTER = (600, 470)  # on the scene's grey, inside a new region frame's interior


def recordings():
    return set(glob.glob(os.path.join(v.desktop_dir(), '????-??-?? ??-??-??.avi')))


def names_between(t0, t1):
    names = set()
    t = int(t0) - 1
    while t <= int(t1) + 1:
        names.add(time.strftime('%Y-%m-%d %H-%M-%S.avi', time.localtime(t)))
        t += 1
    return names


def ffprobe(path):
    out = subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-show_format', '-of', 'json', path],
                         capture_output=True, timeout=60)
    return json.loads(out.stdout or b'{}')


def video_packets(path):
    """(position, size) of every packet of the video stream, positions in frames."""
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_packets', '-show_entries',
                          'packet=pts,dts,size', '-of', 'csv=p=0', path], capture_output=True, timeout=60)
    packets = []
    for line in out.stdout.decode().split():
        f = line.split(',')
        pos = f[0] if f[0] != 'N/A' else f[1]
        packets.append((int(pos) if pos != 'N/A' else None, int(f[2])))
    return packets


def decoded_frames(path, indices, width, height):
    """The decoded frames of the given indices (decode order), as RGB24 bytes."""
    select = '+'.join(f'eq(n\\,{i})' for i in indices)
    out = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-vf', f'select={select}', '-vsync', '0',
                          '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], capture_output=True, timeout=120)
    size = width * height * 3
    return [out.stdout[i:i + size] for i in range(0, len(out.stdout) - size + 1, size)]


def pixel(frame, width, x, y):
    o = (y * width + x) * 3
    return frame[o], frame[o + 1], frame[o + 2]


def mean_colour(frame, width, left, top, size):
    total = [0, 0, 0]
    n = 0
    for y in range(top, top + size):
        for x in range(left, left + size):
            p = pixel(frame, width, x, y)
            for k in range(3):
                total[k] += p[k]
            n += 1
    return tuple(t / n for t in total)


class Scene:
    """The video_scene program: known content on the screen, below the recorder's windows."""

    def __init__(self, *rect):
        exe = os.path.join(v.BUILD_DIR, 'video_scene.exe')
        self.process = v.spawn([v.WINE_EXEC, exe, *[str(a) for a in rect]], env=v.rig_env(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.blocks, self.background, self.mover = [], None, None
        reader = v.LineReader(self.process.stdout)
        while True:
            try:
                line = reader.readline(60)
            except TimeoutError:
                line = None
            if line is None:
                v.end(self.process)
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
            v.post(self.handle, c.WM_CLOSE)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        v.end(self.process)


def scene_colour(scene, x, y):
    for left, top, size, colour in scene.blocks:
        if left - 3 <= x < left + size + 3 and top - 3 <= y < top + size + 3:
            return colour
    return scene.background


def cursor_box(name='arrow'):
    out = v.wine(os.path.join(v.BUILD_DIR, 'video_scene.exe'), 'cursor', name).stdout.decode().split()
    hx, hy, l, t, r, b = (int(x) for x in (out[1], out[2], out[4], out[5], out[6], out[7]))
    return (hx, hy), (l, t, r, b)


def screen_size():
    out = subprocess.run(['xdpyinfo'], env=v.rig_env(), capture_output=True).stdout.decode()
    return tuple(int(x) for x in out.split('dimensions:')[1].split()[0].split('x'))


def hot_key(window, name):
    code, lines = v.wininfo('atom', name)
    return v.post(window, c.WM_HOTKEY, int(lines[0], 0), 0)


class RecordingTest(unittest.TestCase):
    def setUp(self):
        # A scene left by an interrupted run would cover this one's (and might hold a stand-in
        # region frame).
        for x in v.windows():
            if x.class_name == 'vant_video_scene':
                v.post(x.handle, c.WM_CLOSE)
        v.wait_for(lambda: not any(x.class_name == 'vant_video_scene' for x in v.windows()), 10)
        self.scene = Scene()
        self.addCleanup(self.scene.close)
        self.before = recordings()

    def start_recorder(self, sound=False):
        p, w = c.start_parked(self)
        if not sound and v.check_state(w, c.IDC_RECORD_SOUND) == 1:
            v.wininfo('click', hex(w.handle), c.IDC_RECORD_SOUND)
        self.assertEqual(v.check_state(w, c.IDC_RECORD_SOUND), 1 if sound else 0)
        # The cursor of the recorder's process is known once the pointer has been over one of its
        # windows; then the pointer goes to its place over the scene.
        v.xdotool('mousemove', w.left + 30, w.top + w.height - 10)
        time.sleep(0.4)
        v.xdotool('mousemove', *POINTER)
        time.sleep(0.2)
        return p, w

    def record(self, w, seconds, during=None):
        """One recording of about `seconds`; returns its file's path."""
        t0 = time.time()
        self.assertTrue(hot_key(w, 'hotkeyqorvam'))
        if during:
            during()
        time.sleep(seconds - (time.time() - t0) if seconds > time.time() - t0 else 0)
        self.assertTrue(hot_key(w, 'hotkeyqorvam2'))
        stop_text = v.decoded_text('StopAfterRecording')
        start_text = v.decoded_text('StartAfterRecording')
        finished = v.wait_for(lambda: v.control_text(w, c.IDC_STOP) == stop_text and
                              v.control_text(w, c.IDC_START) == start_text, 30)
        self.assertTrue(finished, 'the captions of a finished recording')
        new = v.wait_for(lambda: recordings() - self.before, 10)
        self.assertEqual(len(new), 1, new)
        path = new.pop()
        self.before.add(path)
        self.assertIn(os.path.basename(path), names_between(t0, t0 + 1), 'named after the start time')
        self.assertEqual(v.message_boxes(), [])
        return path

    def check_stream(self, path, width, height):
        info = ffprobe(path)
        video = [s for s in info.get('streams', []) if s['codec_type'] == 'video']
        self.assertEqual(len(video), 1, info)
        s = video[0]
        self.assertEqual(s['codec_name'], 'h264')
        self.assertEqual(s['codec_tag_string'], 'X264')
        self.assertEqual((s['width'], s['height']), (width, height))
        self.assertEqual(s['r_frame_rate'], f'{FPS}/1')
        return s

    def check_grid(self, path):
        """(written frames, positions of the stream, share): the stream's length counts every
        position of the grid, written or left empty; ffprobe lists only the written ones."""
        packets = video_packets(path)
        written = [p for p in packets if p[1] > 0]
        video = [s for s in ffprobe(path).get('streams', []) if s['codec_type'] == 'video']
        positions = int(video[0].get('nb_frames') or 0) if video else 0
        # A frame stored empty because nothing had changed is a frame delivered.
        unchanged = v.unchanged_frames(path)
        share = (len(written) + unchanged) / positions if positions else 0
        print(f'{os.path.basename(path)}: {len(written)} + {unchanged} unchanged of {positions} positions written '
              f'({share:.1%})')
        return written, positions, share

    def check_blocks(self, frame, width, capture, exclude, tolerance=None):
        """Mean colours of the inner parts of the scene's blocks inside the capture rectangle."""
        left, top, w, h = capture
        # A 16-bit display keeps 5 or 6 bits of each channel.
        tolerance = tolerance or (20 if os.environ.get('VANT_DEPTH16') else 14)
        checked = 0
        for bl, bt, size, colour in self.scene.blocks:
            inner = (bl + 16, bt + 16, size - 32)
            if not (inner[0] >= left and inner[1] >= top and inner[0] + inner[2] <= left + w and
                    inner[1] + inner[2] <= top + h):
                continue
            if any(inner[0] < ex + ew and inner[0] + inner[2] > ex and inner[1] < ey + eh and
                   inner[1] + inner[2] > ey for ex, ey, ew, eh in exclude):
                continue
            got = mean_colour(frame, width, inner[0] - left, inner[1] - top, inner[2])
            for k in range(3):
                self.assertLessEqual(abs(got[k] - colour[k]), tolerance, f'block at {bl},{bt}: {got} vs {colour}')
            checked += 1
        return checked

    def pointer_box(self, frame, width, height, x, y):
        """Box of the pixels near (x, y) that differ from the scene's grey."""
        grey = self.scene.background
        box = None
        for yy in range(max(0, y - 12), min(height, y + 40)):
            for xx in range(max(0, x - 12), min(width, x + 30)):
                p = pixel(frame, width, xx, yy)
                if max(abs(p[k] - grey[k]) for k in range(3)) > 60:
                    box = (xx, yy, xx, yy) if box is None else (min(box[0], xx), min(box[1], yy),
                                                                 max(box[2], xx), max(box[3], yy))
        return box

    def window_rect(self, w):
        return (w.left, w.top, w.width, w.height)

    def test_full_screen_five_seconds_at_15_fps(self):
        p, w = self.start_recorder()
        width, height = screen_size()
        path = self.record(w, 5.0)
        s = self.check_stream(path, width, height)
        written, positions, share = self.check_grid(path)
        # The grid starts when the set-up (grabber choice and proof, encoder) is done.
        duration = float(s.get('duration') or 0)
        self.assertGreaterEqual(duration, 3.8)
        self.assertLessEqual(duration, 5.5)
        self.assertGreaterEqual(len(written), 0.95 * duration * FPS, 'positions written of the grid')
        self.assertGreaterEqual(share, 0.95)

        frames = decoded_frames(path, [5, len(written) // 2, len(written) - 3], width, height)
        self.assertEqual(len(frames), 3)
        exclude = [self.window_rect(w)]
        for frame in frames:
            self.assertGreaterEqual(self.check_blocks(frame, width, (0, 0, width, height), exclude), 10)
        # The pointer: the arrow's image with its hotspot on the pointer.
        (hx, hy), (bl, bt, br, bb) = cursor_box()
        box = self.pointer_box(frames[1], width, height, *POINTER)
        self.assertIsNotNone(box, 'no pointer in the frame')
        want = (POINTER[0] + bl, POINTER[1] + bt, POINTER[0] + br, POINTER[1] + bb)
        print('pointer image', box, 'expected', want, 'hotspot', (hx, hy))
        for k in range(4):
            self.assertLessEqual(abs(box[k] - want[k]), 1, (box, want))
        # The moving square moved between the first and the last frame checked.
        top, size, colour = self.scene.mover
        def mover_x(frame):
            y = top + size // 2
            for x in range(width):
                p = pixel(frame, width, x, y)
                if all(abs(p[k] - colour[k]) < 30 for k in range(3)):
                    return x
            return None
        xs = [mover_x(f) for f in frames]
        self.assertTrue(all(x is not None for x in xs), xs)
        self.assertEqual(len(set(xs)), 3, f'the square moves: {xs}')
        self.assertEqual(p.close(), 0)

    def test_region_at_first_place_then_after_dragging_an_edge(self):
        p, w = self.start_recorder()
        v.wininfo('click', hex(w.handle), c.IDC_FULL_SCREEN)
        frame = v.wait_for(lambda: v.find_window(c.FRAME_CLASS, c.FRAME_CLASS), 10)
        self.assertIsNotNone(frame, 'no region frame')
        self.assertEqual((frame.left, frame.top, frame.width, frame.height), (100, 100, 600, 400))
        v.xdotool('mousemove', *POINTER)
        time.sleep(0.3)
        path = self.record(w, 3.0)
        self.check_stream(path, 590, 390)
        written, positions, share = self.check_grid(path)
        self.assertGreaterEqual(share, 0.9)
        frames = decoded_frames(path, [len(written) // 2], 590, 390)
        self.assertGreaterEqual(self.check_blocks(frames[0], 590, (105, 105, 590, 390), []), 1)
        # The text line (black on grey at y 200..215) and the scene around it come from (105, 105).
        (hx, hy), (bl, bt, br, bb) = cursor_box()
        box = self.pointer_box(frames[0], 590, 390, POINTER[0] - 105, POINTER[1] - 105)
        want = (POINTER[0] - 105 + bl, POINTER[1] - 105 + bt, POINTER[0] - 105 + br, POINTER[1] - 105 + bb)
        self.assertIsNotNone(box)
        for k in range(4):
            self.assertLessEqual(abs(box[k] - want[k]), 1, (box, want))

        # During a recording the edges do not follow the mouse; after Stop they do.
        def drag_during():
            time.sleep(0.8)
            f = c.drag_frame_right_edge(37)
            self.assertEqual((f.width, f.height), (600, 400), 'the frame stays during a recording')
        self.record(w, 3.0, during=drag_during)

        dragged = c.drag_frame_right_edge(51)
        self.assertNotEqual(dragged.width, 600, 'after Stop the edges follow the mouse')
        interior_w = (dragged.width - 10) // 2 * 2
        interior_h = (dragged.height - 10) // 2 * 2
        v.xdotool('mousemove', *POINTER)
        path = self.record(w, 2.0)
        self.check_stream(path, interior_w, interior_h)
        self.assertEqual(p.close(), 0)

    def test_pointer_with_a_hotspot_lands_with_its_hotspot_on_the_pointer(self):
        # The recorder's links show the hand, whose hotspot is not its corner: the last cursor of
        # the recorder's process is what a recording draws.
        p, w = self.start_recorder()
        link = c.item(w, c.IDC_VIEW_RECORDING)
        v.xdotool('mousemove', link.left + link.width // 2, link.top + link.height // 2)
        time.sleep(0.5)
        v.xdotool('mousemove', *POINTER)
        time.sleep(0.3)
        path = self.record(w, 2.0)
        width, height = screen_size()
        written, positions, share = self.check_grid(path)
        frame = decoded_frames(path, [len(written) // 2], width, height)[0]
        (hx, hy), (bl, bt, br, bb) = cursor_box('hand')
        self.assertNotEqual((hx, hy), (0, 0), 'the hand has a hotspot inside its image')
        box = self.pointer_box(frame, width, height, *POINTER)
        want = (POINTER[0] + bl, POINTER[1] + bt, POINTER[0] + br, POINTER[1] + bb)
        print('hand image', box, 'expected', want, 'hotspot', (hx, hy))
        self.assertIsNotNone(box)
        for k in range(4):
            self.assertLessEqual(abs(box[k] - want[k]), 1, (box, want))
        self.assertEqual(p.close(), 0)

    def test_with_sound_both_streams_start_and_end_together(self):
        p, w = self.start_recorder(sound=True)
        path = self.record(w, 4.0)
        info = ffprobe(path)
        kinds = sorted(x['codec_type'] for x in info.get('streams', []))
        self.assertEqual(kinds, ['audio', 'video'], info)
        audio = next(x for x in info['streams'] if x['codec_type'] == 'audio')
        video = next(x for x in info['streams'] if x['codec_type'] == 'video')
        written, positions, share = self.check_grid(path)
        first = written[0][0]
        # The video grid starts when the sound device started: the set-up's positions stay empty,
        # and from the first frame on the grid is filled.
        out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'a:0', '-show_packets', '-show_entries',
                              'packet=pts_time,duration_time', '-of', 'csv=p=0', path], capture_output=True).stdout
        last = [l.split(',') for l in out.decode().split() if l][-1]
        audio_seconds = float(last[0]) + float(last[1])
        video_seconds = positions / FPS
        print(f'first frame at position {first}; audio {audio_seconds:.2f} s, video {video_seconds:.2f} s')
        self.assertLess(first / FPS, 2.0, 'the set-up takes moments')
        self.assertGreaterEqual(len(written), 0.95 * (positions - first), 'from the first frame on the grid is full')
        self.assertLessEqual(abs(audio_seconds - video_seconds), 0.5)
        self.assertEqual(p.close(), 0)

    def test_region_partly_off_the_screen_keeps_its_size_with_black_outside(self):
        self.scene.close()
        width, height = screen_size()
        # Stand-ins for the region frame, past the bottom-right and the top-left corners.
        for frame in ((width - 366, height - 268, 600, 400), (-200, -100, 600, 400)):
            with self.subTest(frame=frame):
                self.scene = Scene('frame', *frame)
                self.addCleanup(self.scene.close)
                p, w = self.start_recorder()
                left, top = frame[0] + 5, frame[1] + 5
                path = self.record(w, 2.0)
                self.check_stream(path, 590, 390)
                written, positions, share = self.check_grid(path)
                self.assertGreaterEqual(share, 0.9)
                f = decoded_frames(path, [len(written) // 2], 590, 390)[0]
                for x in range(0, 590, 7):
                    for y in range(0, 390, 7):
                        sx, sy = left + x, top + y
                        inside = 0 <= sx < width and 0 <= sy < height
                        # Off the screen: black. Keep clear of the edge, where coding blurs.
                        if not inside and (sx < -3 or sy < -3 or sx >= width + 3 or sy >= height + 3):
                            self.assertLessEqual(max(pixel(f, 590, x, y)), 20, (sx, sy))
                        elif (inside and 3 <= sx < width - 3 and 3 <= sy < height - 3 and
                              not 190 <= sy < 230 and not 290 <= sy < 350 and max(scene_colour(self.scene, sx, sy)) > 0
                              and not (w.left - 3 <= sx < w.left + w.width + 3 and
                                       w.top - 3 <= sy < w.top + w.height + 3)):
                            self.assertGreater(max(pixel(f, 590, x, y)), 20, (sx, sy))
                self.assertGreaterEqual(self.check_blocks(f, 590, (left, top, 590, 390), [self.window_rect(w)]), 1)
                self.assertEqual(p.close(), 0)
                self.scene.close()

    def test_stop_during_set_up_gives_a_valid_file_without_frames(self):
        p, w = self.start_recorder()
        t0 = time.time()
        # Stop shows the saving caption on Start; the recording thread replaces it when done. Start
        # and Stop back to back from one process: with the grabbers proved ahead the set-up takes
        # well under the time between two hot-key posts from outside.
        saving = v.decoded_text('StopCaption')
        start_text = v.decoded_text('StartAfterRecording')
        with c.TextWatch(w, c.IDC_START, 40000) as watch:
            probe = v.wine(os.path.join(v.BUILD_DIR, 'start_probe.exe'), '1', '0', '0', timeout=60)
            self.assertEqual(probe.returncode, 0, probe.stdout)
            self.assertTrue(watch.wait_for(saving, 10), watch.texts())
            self.assertTrue(watch.wait_for(lambda shown: shown[-1] == start_text, 30), watch.texts())
        self.assertEqual(v.message_boxes(), [])
        new = v.wait_for(lambda: recordings() - self.before, 10)
        self.assertEqual(len(new), 1)
        path = new.pop()
        self.assertIn(os.path.basename(path), names_between(t0, t0 + 1))
        info = ffprobe(path)
        video = [s for s in info.get('streams', []) if s['codec_type'] == 'video']
        self.assertEqual(len(video), 1, f'a readable file with its video stream: {info}')
        self.assertEqual(len([x for x in video_packets(path) if x[1] > 0]), 0, 'no frames')
        self.assertEqual(p.close(), 0)

    def usage(self, p):
        """Resident memory, open file descriptors and threads of the program's Wine process. (Wine
        reports no handle or GDI object counts of another process.)"""
        pid = p.process.pid
        status = dict(l.split(':', 1) for l in open(f'/proc/{pid}/status') if ':' in l)
        return {'rss': int(status['VmRSS'].split()[0]) * 1024, 'fds': len(os.listdir(f'/proc/{pid}/fd')),
                'threads': len(os.listdir(f'/proc/{pid}/task'))}

    def test_ten_recordings_in_a_row(self):
        p, w = self.start_recorder()
        self.record(w, 1.5)  # warms up what a first recording loads once (libraries, the driver)
        time.sleep(1.0)
        before = self.usage(p)
        paths = []
        for i in range(10):
            paths.append(self.record(w, 1.5))
            time.sleep(0.3)
        time.sleep(1.0)
        after = self.usage(p)
        print('before', before, 'after', after)
        self.assertEqual(len(set(paths)), 10)
        for path in paths:
            self.check_stream(path, *screen_size())
            written, positions, share = self.check_grid(path)
            self.assertGreaterEqual(len(written), 5)
        self.assertLessEqual(after['fds'] - before['fds'], 0, 'open files')
        self.assertLessEqual(after['threads'] - before['threads'], 0, 'threads left running')
        # Each recording allocates two full-screen slots (8 MB) and the encoder's buffers anew.
        self.assertLessEqual(after['rss'] - before['rss'], 12 << 20, 'resident memory')
        self.assertEqual(p.close(), 0)

    def test_view_link_selects_the_new_file(self):
        p, w = self.start_recorder()
        shutil.copy(os.path.join(v.BUILD_DIR, 'fake_explorer', 'explorer.exe'), p.workdir)
        log = os.path.join(p.workdir, 'explorer-command.txt')
        users = os.path.join(v.rig_env()['WINEPREFIX'], 'drive_c', 'users')
        # The user's own desktop, then a desktop folder whose path holds a comma and blanks
        # (Explorer splits its arguments at commas).
        key = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
        odd = 'vant, desk top'
        odd_folder = os.path.join(v.rig_env()['WINEPREFIX'], 'drive_c', odd)
        for case in ('desktop', 'comma'):
            with self.subTest(case):
                if case == 'desktop':
                    path = self.record(w, 1.5)
                    user = next(n for n in os.listdir(users) if n != 'Public' and
                                os.path.realpath(os.path.join(users, n, 'Desktop')) == os.path.dirname(path))
                    windows_path = f'C:\\users\\{user}\\Desktop\\{os.path.basename(path)}'
                    self.assertIn(' ', windows_path)
                else:
                    # A new program: the desktop folder is read from the registry at its start.
                    self.assertEqual(p.close(), 0)
                    self.set_desktop_folder(key, 'C:\\' + odd)
                    os.makedirs(odd_folder, exist_ok=True)
                    self.addCleanup(shutil.rmtree, odd_folder, True)
                    p, w = self.start_recorder()
                    shutil.copy(os.path.join(v.BUILD_DIR, 'fake_explorer', 'explorer.exe'), p.workdir)
                    log = os.path.join(p.workdir, 'explorer-command.txt')
                    self.assertTrue(hot_key(w, 'hotkeyqorvam'))
                    time.sleep(1.5)
                    self.assertTrue(hot_key(w, 'hotkeyqorvam2'))
                    made = v.wait_for(lambda: glob.glob(os.path.join(odd_folder, '*.avi')), 30)
                    self.assertEqual(len(made), 1, made)
                    self.assertTrue(v.wait_for(lambda: v.control_text(w, c.IDC_START) ==
                                               v.decoded_text('StartAfterRecording'), 30))
                    windows_path = f'C:\\{odd}\\{os.path.basename(made[0])}'
                if os.path.exists(log):
                    os.remove(log)
                c.click_control(w, c.IDC_VIEW_RECORDING)
                self.assertTrue(v.wait_for(lambda: os.path.exists(log), 15), 'the view link ran no explorer')
                command = open(log, 'rb').read().decode('gbk').strip()
                print('command:', command)
                # "/select," and the full path in quotes, with its blanks and commas.
                self.assertTrue(command.endswith(' /select,"' + windows_path + '"'), (command, windows_path))
        self.assertEqual(p.close(), 0)

    def set_desktop_folder(self, key, folder):
        """Points the user's desktop folder at folder until the end of the test."""
        original = v.wine('reg', 'query', key, '/v', 'Desktop').stdout.decode('gbk', 'replace')
        value = next((l.split('REG_EXPAND_SZ')[-1].split('REG_SZ')[-1].strip() for l in original.splitlines()
                      if 'Desktop' in l), None)
        self.assertTrue(value, original)
        self.addCleanup(v.wine, 'reg', 'add', key, '/v', 'Desktop', '/t', 'REG_EXPAND_SZ', '/d', value, '/f')
        v.wine('reg', 'add', key, '/v', 'Desktop', '/t', 'REG_EXPAND_SZ', '/d', folder, '/f')

    def test_desktop_folder_too_long_or_missing_is_refused_with_a_message(self):
        key = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
        original = v.wine('reg', 'query', key, '/v', 'Desktop').stdout.decode('gbk', 'replace')
        value = next((l.split('REG_EXPAND_SZ')[-1].split('REG_SZ')[-1].strip() for l in original.splitlines()
                      if 'Desktop' in l), None)
        self.assertTrue(value, original)
        self.addCleanup(v.wine, 'reg', 'add', key, '/v', 'Desktop', '/t', 'REG_EXPAND_SZ', '/d', value, '/f')
        # 3 + 4 x 59 characters, a folder that exists: no room left for "\", the name and ".avi".
        parts = ['d' * 58] * 4
        os.makedirs(os.path.join(v.rig_env()['WINEPREFIX'], 'drive_c', *parts), exist_ok=True)
        long_folder = 'C:\\' + '\\'.join(parts)
        self.assertGreater(len(long_folder), 259 - 24)
        # A folder that does not exist and whose path leaves no room: the system gives no desktop.
        missing = 'C:\\' + '\\'.join(['m' * 60] * 4)
        for folder, text in ((long_folder, 'DesktopPathTooLong'), (missing, 'DesktopNotFound')):
            with self.subTest(text=text):
                v.wine('reg', 'add', key, '/v', 'Desktop', '/t', 'REG_EXPAND_SZ', '/d', folder, '/f')
                p, w = self.start_recorder()
                self.assertTrue(hot_key(w, 'hotkeyqorvam'))
                boxes = v.wait_for(v.message_boxes, 20)
                self.assertEqual(len(boxes), 1, boxes)
                self.assertEqual(boxes[0][2], v.decoded_text(text))
                v.post(boxes[0][0], c.WM_CLOSE)
                self.assertEqual(p.wait_exit(20), 1, 'the recording cannot be made: the program ends')
                self.assertEqual(recordings() - self.before, set(), 'nothing was created')

    def test_closing_during_a_recording_leaves_a_complete_file(self):
        p, w = self.start_recorder()
        t0 = time.time()
        self.assertTrue(hot_key(w, 'hotkeyqorvam'))
        time.sleep(3.0)
        v.post(w, v.WM_SYSCOMMAND, v.SC_CLOSE, 0)
        self.assertIsNotNone(p.wait_exit(30), 'the program ends')
        new = recordings() - self.before
        self.assertEqual(len(new), 1)
        path = new.pop()
        s = self.check_stream(path, *screen_size())
        written, positions, share = self.check_grid(path)
        self.assertGreaterEqual(len(written), 15, 'the frames up to the close are in the file')
        frames = decoded_frames(path, [len(written) - 2], *screen_size())
        self.assertEqual(len(frames), 1, 'the last frames decode')


class SixteenBitDisplayTest(unittest.TestCase):
    """The full-screen recording again, on an Xvfb of depth 16 with a Wine prefix of its own."""

    def test_full_screen_on_a_16_bit_display(self):
        if os.environ.get('VANT_DEPTH16'):
            self.skipTest('already on the 16-bit display')
        number = next(n for n in range(150, 200) if not os.path.exists(f'/tmp/.X11-unix/X{n}')
                      and not os.path.exists(f'/tmp/.X{n}-lock'))
        display = f':{number}'
        xvfb = v.spawn(['Xvfb', display, '-screen', '0', '1024x768x16', '-nolisten', 'tcp'],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(v.end, xvfb)
        env = dict(os.environ, DISPLAY=display, VANT_DEPTH16='1',
                   VANT_CACHE=os.path.join(v.BUILD_DIR, 'rig-depth16'))
        env.pop('VANT_OWN_DISPLAY', None)
        self.assertTrue(v.wait_for(lambda: subprocess.run(['xdpyinfo'], env=env, capture_output=True).returncode == 0,
                                   10), 'no 16-bit Xvfb')
        depth = subprocess.run(['xdpyinfo'], env=env, capture_output=True).stdout.decode()
        self.assertIn('depth of root window:    16 planes', depth)
        rig = os.path.join(v.SOURCE_DIR, 'scripts', 'rig.sh')
        # Its rig goes down with the test, also when the test is ended from outside.
        down = guardlib.guard().run([rig, 'down'], env)
        self.addCleanup(guardlib.guard().forget, down)
        self.addCleanup(subprocess.run, [rig, 'down'], env=env, timeout=120)
        subprocess.run([rig, 'up'], env=env, check=True, timeout=300)
        # The first program in a freshly started Wine session waits for the session to boot.
        subprocess.run([v.WINE_EXEC, os.path.join(v.BUILD_DIR, 'wininfo.exe'), 'list'], env=env, capture_output=True,
                       timeout=180)
        result = subprocess.run([sys.executable, '-W', 'ignore', os.path.abspath(__file__),
                                 'RecordingTest.test_full_screen_five_seconds_at_15_fps'], env=env,
                                capture_output=True, timeout=600)
        print(result.stdout.decode(), result.stderr.decode()[-3000:])
        self.assertEqual(result.returncode, 0, 'the full-screen recording on the 16-bit display')


if __name__ == '__main__':
    unittest.main(verbosity=2)
