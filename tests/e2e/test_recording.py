"""Recordings with real video under Wine on Xvfb: known content on the screen (the video_scene
program's coloured blocks, text and moving square, the pointer at a known place), recordings
started and stopped with the hot-key message, and the AVI files checked with ffprobe and ffmpeg:
stream, rate and size, share of the frame grid written, colours, the pointer's image, region
mode, a region past the screen's edge, Stop during set-up, ten recordings in a row, the
captions, the view link and closing during a recording."""
import glob
import os
import shutil
import subprocess
import sys
import time
import unittest

import desktop as desk
import guard
import media
import program_report
import recorder as rec
import rig
import scene as sc


DESKTOP = None


class RecordingTest(unittest.TestCase):
    def setUp(self):
        # A scene left by an interrupted run would cover this one's (and might hold a stand-in
        # region frame).
        for x in desk.windows():
            if x.class_name == 'vant_video_scene':
                desk.post(x.handle, desk.WM_CLOSE)
        rig.wait_for(lambda: not any(x.class_name == 'vant_video_scene' for x in desk.windows()), 10)
        self.scene = sc.Scene()
        self.addCleanup(self.scene.close)
        self.before = rec.recordings()

    def start_recorder(self, sound=False):
        p, w = rec.start_parked(self)
        if not sound and desk.check_state(w, rec.IDC_RECORD_SOUND) == 1:
            desk.wininfo('click', hex(w.handle), rec.IDC_RECORD_SOUND)
        self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 1 if sound else 0)
        # The cursor of the recorder's process is known once the pointer has been over one of its
        # windows; then the pointer goes to its place over the scene.
        rig.xdotool('mousemove', w.left + 30, w.top + w.height - 10)
        time.sleep(0.4)
        rig.xdotool('mousemove', *sc.POINTER)
        time.sleep(0.2)
        return p, w

    def record(self, w, seconds, during=None):
        """One recording of about `seconds`; returns its file's path."""
        t0 = time.time()
        self.assertTrue(rec.hot_key(w, 'hotkeyqorvam'))
        if during:
            during()
        time.sleep(seconds - (time.time() - t0) if seconds > time.time() - t0 else 0)
        self.assertTrue(rec.hot_key(w, 'hotkeyqorvam2'))
        stop_text = rec.decoded_text('StopAfterRecording')
        start_text = rec.decoded_text('StartAfterRecording')
        finished = rig.wait_for(lambda: desk.control_text(w, rec.IDC_STOP) == stop_text and
                                desk.control_text(w, rec.IDC_START) == start_text, 30)
        self.assertTrue(finished, 'the captions of a finished recording')
        new = rig.wait_for(lambda: rec.recordings() - self.before, 10)
        self.assertEqual(len(new), 1, new)
        path = new.pop()
        self.before.add(path)
        self.assertIn(os.path.basename(path), rec.names_between(t0, t0 + 1), 'named after the start time')
        self.assertEqual(desk.message_boxes(), [])
        return path

    def check_stream(self, path, width, height):
        info = media.ffprobe(path)
        video = [s for s in info.get('streams', []) if s['codec_type'] == 'video']
        self.assertEqual(len(video), 1, info)
        s = video[0]
        self.assertEqual(s['codec_name'], 'h264')
        self.assertEqual(s['codec_tag_string'], 'X264')
        self.assertEqual((s['width'], s['height']), (width, height))
        self.assertEqual(s['r_frame_rate'], f'{media.FPS}/1')
        return s

    def check_grid(self, path):
        """(written frames, positions of the stream, share): the stream's length counts every
        position of the grid, written or left empty; ffprobe lists only the written ones."""
        packets = media.packet_positions(path)
        written = [p for p in packets if p[1] > 0]
        video = [s for s in media.ffprobe(path).get('streams', []) if s['codec_type'] == 'video']
        positions = int(video[0].get('nb_frames') or 0) if video else 0
        # A frame stored empty because nothing had changed is a frame delivered.
        unchanged = program_report.unchanged_frames(path)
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
            got = media.mean_colour(frame, width, inner[0] - left, inner[1] - top, inner[2])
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
                p = media.pixel(frame, width, xx, yy)
                if max(abs(p[k] - grey[k]) for k in range(3)) > 60:
                    box = (xx, yy, xx, yy) if box is None else (min(box[0], xx), min(box[1], yy),
                                                                max(box[2], xx), max(box[3], yy))
        return box

    def window_rect(self, w):
        return (w.left, w.top, w.width, w.height)

    def test_full_screen_five_seconds_at_15_fps(self):
        p, w = self.start_recorder()
        width, height = desk.screen_size()
        path = self.record(w, 5.0)
        s = self.check_stream(path, width, height)
        written, positions, share = self.check_grid(path)
        # The grid starts when the set-up (grabber choice and proof, encoder) is done.
        duration = float(s.get('duration') or 0)
        self.assertGreaterEqual(duration, 3.8)
        self.assertLessEqual(duration, 5.5)
        self.assertGreaterEqual(len(written), 0.95 * duration * media.FPS, 'positions written of the grid')
        self.assertGreaterEqual(share, 0.95)

        frames = media.decoded_frames_at(path, [5, len(written) // 2, len(written) - 3], width, height)
        self.assertEqual(len(frames), 3)
        exclude = [self.window_rect(w)]
        for frame in frames:
            self.assertGreaterEqual(self.check_blocks(frame, width, (0, 0, width, height), exclude), 10)
        # The pointer: the arrow's image with its hotspot on the pointer.
        (hx, hy), (bl, bt, br, bb) = sc.cursor_box()
        box = self.pointer_box(frames[1], width, height, *sc.POINTER)
        self.assertIsNotNone(box, 'no pointer in the frame')
        want = (sc.POINTER[0] + bl, sc.POINTER[1] + bt, sc.POINTER[0] + br, sc.POINTER[1] + bb)
        print('pointer image', box, 'expected', want, 'hotspot', (hx, hy))
        for k in range(4):
            self.assertLessEqual(abs(box[k] - want[k]), 1, (box, want))
        # The moving square moved between the first and the last frame checked.
        top, size, colour = self.scene.mover
        def mover_x(frame):
            y = top + size // 2
            for x in range(width):
                p = media.pixel(frame, width, x, y)
                if all(abs(p[k] - colour[k]) < 30 for k in range(3)):
                    return x
            return None
        xs = [mover_x(f) for f in frames]
        self.assertTrue(all(x is not None for x in xs), xs)
        self.assertEqual(len(set(xs)), 3, f'the square moves: {xs}')
        self.assertEqual(p.close(), 0)

    def test_region_at_first_place_then_after_dragging_an_edge(self):
        p, w = self.start_recorder()
        desk.wininfo('click', hex(w.handle), rec.IDC_FULL_SCREEN)
        frame = rig.wait_for(lambda: desk.find_window(rec.FRAME_CLASS, rec.FRAME_CLASS), 10)
        self.assertIsNotNone(frame, 'no region frame')
        self.assertEqual((frame.left, frame.top, frame.width, frame.height), (100, 100, 600, 400))
        rig.xdotool('mousemove', *sc.POINTER)
        time.sleep(0.3)
        path = self.record(w, 3.0)
        self.check_stream(path, 590, 390)
        written, positions, share = self.check_grid(path)
        self.assertGreaterEqual(share, 0.9)
        frames = media.decoded_frames_at(path, [len(written) // 2], 590, 390)
        self.assertGreaterEqual(self.check_blocks(frames[0], 590, (105, 105, 590, 390), []), 1)
        # The text line (black on grey at y 200..215) and the scene around it come from (105, 105).
        (hx, hy), (bl, bt, br, bb) = sc.cursor_box()
        box = self.pointer_box(frames[0], 590, 390, sc.POINTER[0] - 105, sc.POINTER[1] - 105)
        want = (sc.POINTER[0] - 105 + bl, sc.POINTER[1] - 105 + bt, sc.POINTER[0] - 105 + br, sc.POINTER[1] - 105 + bb)
        self.assertIsNotNone(box)
        for k in range(4):
            self.assertLessEqual(abs(box[k] - want[k]), 1, (box, want))

        # During a recording the edges do not follow the mouse; after Stop they do.
        def drag_during():
            time.sleep(0.8)
            f = rec.drag_frame_right_edge(37)
            self.assertEqual((f.width, f.height), (600, 400), 'the frame stays during a recording')
        self.record(w, 3.0, during=drag_during)

        dragged = rec.drag_frame_right_edge(51)
        self.assertNotEqual(dragged.width, 600, 'after Stop the edges follow the mouse')
        interior_w = (dragged.width - 10) // 2 * 2
        interior_h = (dragged.height - 10) // 2 * 2
        rig.xdotool('mousemove', *sc.POINTER)
        path = self.record(w, 2.0)
        self.check_stream(path, interior_w, interior_h)
        self.assertEqual(p.close(), 0)

    def test_pointer_with_a_hotspot_lands_with_its_hotspot_on_the_pointer(self):
        # The recorder's links show the hand, whose hotspot is not its corner: the last cursor of
        # the recorder's process is what a recording draws.
        p, w = self.start_recorder()
        link = desk.item(w, rec.IDC_VIEW_RECORDING)
        rig.xdotool('mousemove', link.left + link.width // 2, link.top + link.height // 2)
        time.sleep(0.5)
        rig.xdotool('mousemove', *sc.POINTER)
        time.sleep(0.3)
        path = self.record(w, 2.0)
        width, height = desk.screen_size()
        written, positions, share = self.check_grid(path)
        frame = media.decoded_frames_at(path, [len(written) // 2], width, height)[0]
        (hx, hy), (bl, bt, br, bb) = sc.cursor_box('hand')
        self.assertNotEqual((hx, hy), (0, 0), 'the hand has a hotspot inside its image')
        box = self.pointer_box(frame, width, height, *sc.POINTER)
        want = (sc.POINTER[0] + bl, sc.POINTER[1] + bt, sc.POINTER[0] + br, sc.POINTER[1] + bb)
        print('hand image', box, 'expected', want, 'hotspot', (hx, hy))
        self.assertIsNotNone(box)
        for k in range(4):
            self.assertLessEqual(abs(box[k] - want[k]), 1, (box, want))
        self.assertEqual(p.close(), 0)

    def test_with_sound_both_streams_start_and_end_together(self):
        p, w = self.start_recorder(sound=True)
        path = self.record(w, 4.0)
        info = media.ffprobe(path)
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
        video_seconds = positions / media.FPS
        print(f'first frame at position {first}; audio {audio_seconds:.2f} s, video {video_seconds:.2f} s')
        self.assertLess(first / media.FPS, 2.0, 'the set-up takes moments')
        self.assertGreaterEqual(len(written), 0.95 * (positions - first), 'from the first frame on the grid is full')
        self.assertLessEqual(abs(audio_seconds - video_seconds), 0.5)
        self.assertEqual(p.close(), 0)

    def test_region_partly_off_the_screen_keeps_its_size_with_black_outside(self):
        self.scene.close()
        width, height = desk.screen_size()
        # Stand-ins for the region frame, past the bottom-right and the top-left corners.
        for frame in ((width - 366, height - 268, 600, 400), (-200, -100, 600, 400)):
            with self.subTest(frame=frame):
                self.scene = sc.Scene('frame', *frame)
                self.addCleanup(self.scene.close)
                p, w = self.start_recorder()
                left, top = frame[0] + 5, frame[1] + 5
                path = self.record(w, 2.0)
                self.check_stream(path, 590, 390)
                written, positions, share = self.check_grid(path)
                self.assertGreaterEqual(share, 0.9)
                f = media.decoded_frames_at(path, [len(written) // 2], 590, 390)[0]
                for x in range(0, 590, 7):
                    for y in range(0, 390, 7):
                        sx, sy = left + x, top + y
                        inside = 0 <= sx < width and 0 <= sy < height
                        # Off the screen: black. Keep clear of the edge, where coding blurs.
                        if not inside and (sx < -3 or sy < -3 or sx >= width + 3 or sy >= height + 3):
                            self.assertLessEqual(max(media.pixel(f, 590, x, y)), 20, (sx, sy))
                        elif (inside and 3 <= sx < width - 3 and 3 <= sy < height - 3 and
                              not 190 <= sy < 230 and not 290 <= sy < 350
                              and max(sc.scene_colour(self.scene, sx, sy)) > 0
                              and not (w.left - 3 <= sx < w.left + w.width + 3 and
                                       w.top - 3 <= sy < w.top + w.height + 3)):
                            self.assertGreater(max(media.pixel(f, 590, x, y)), 20, (sx, sy))
                self.assertGreaterEqual(self.check_blocks(f, 590, (left, top, 590, 390), [self.window_rect(w)]), 1)
                self.assertEqual(p.close(), 0)
                self.scene.close()

    def test_stop_during_set_up_gives_a_valid_file_without_frames(self):
        p, w = self.start_recorder()
        # Stop shows the saving caption on Start; the recording thread replaces it when done. Start
        # and Stop back to back from one process: with the grabbers proved ahead the set-up takes
        # well under the time between two hot-key posts from outside. On a loaded machine the
        # set-up can still be over before the stop is read, and the file rightly holds a frame:
        # up to three tries, every file valid, one of them without frames.
        saving = rec.decoded_text('StopCaption')
        start_text = rec.decoded_text('StartAfterRecording')
        frames = []
        while len(frames) < 3 and 0 not in frames:
            t0 = time.time()
            with rec.TextWatch(w, rec.IDC_START, 40000) as watch:
                probe = rig.wine(os.path.join(rig.BUILD_DIR, 'start_probe.exe'), '1', '0', '0', timeout=60)
                self.assertEqual(probe.returncode, 0, probe.stdout)
                self.assertTrue(watch.wait_for(saving, 10), watch.texts())
                self.assertTrue(watch.wait_for(lambda shown: shown[-1] == start_text, 30), watch.texts())
            self.assertEqual(desk.message_boxes(), [])
            new = rig.wait_for(lambda: rec.recordings() - self.before, 10)
            self.assertEqual(len(new), 1)
            path = new.pop()
            self.before.add(path)
            self.assertIn(os.path.basename(path), rec.names_between(t0, t0 + 1))
            info = media.ffprobe(path)
            video = [s for s in info.get('streams', []) if s['codec_type'] == 'video']
            self.assertEqual(len(video), 1, f'a readable file with its video stream: {info}')
            frames.append(len([x for x in media.packet_positions(path) if x[1] > 0]))
        print(f'frames of each try: {frames}')
        self.assertIn(0, frames, 'no frames')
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
            self.check_stream(path, *desk.screen_size())
            written, positions, share = self.check_grid(path)
            self.assertGreaterEqual(len(written), 5)
        self.assertLessEqual(after['fds'] - before['fds'], 0, 'open files')
        self.assertLessEqual(after['threads'] - before['threads'], 0, 'threads left running')
        # Each recording allocates two full-screen slots (8 MB) and the encoder's buffers anew.
        self.assertLessEqual(after['rss'] - before['rss'], 12 << 20, 'resident memory')
        self.assertEqual(p.close(), 0)

    def test_view_link_selects_the_new_file(self):
        p, w = self.start_recorder()
        shutil.copy(os.path.join(rig.BUILD_DIR, 'fake_explorer', 'explorer.exe'), p.workdir)
        log = os.path.join(p.workdir, 'explorer-command.txt')
        users = os.path.join(rig.rig_env()['WINEPREFIX'], 'drive_c', 'users')
        # The user's own desktop, then a desktop folder whose path holds a comma and blanks
        # (Explorer splits its arguments at commas).
        key = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
        odd = 'vant, desk top'
        odd_folder = os.path.join(rig.rig_env()['WINEPREFIX'], 'drive_c', odd)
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
                    shutil.copy(os.path.join(rig.BUILD_DIR, 'fake_explorer', 'explorer.exe'), p.workdir)
                    log = os.path.join(p.workdir, 'explorer-command.txt')
                    self.assertTrue(rec.hot_key(w, 'hotkeyqorvam'))
                    time.sleep(1.5)
                    self.assertTrue(rec.hot_key(w, 'hotkeyqorvam2'))
                    made = rig.wait_for(lambda: glob.glob(os.path.join(odd_folder, '*.avi')), 30)
                    self.assertEqual(len(made), 1, made)
                    self.assertTrue(rig.wait_for(lambda: desk.control_text(w, rec.IDC_START) ==
                                                 rec.decoded_text('StartAfterRecording'), 30))
                    windows_path = f'C:\\{odd}\\{os.path.basename(made[0])}'
                if os.path.exists(log):
                    os.remove(log)
                desk.click_control(w, rec.IDC_VIEW_RECORDING)
                self.assertTrue(rig.wait_for(lambda: os.path.exists(log), 15), 'the view link ran no explorer')
                command = open(log, 'rb').read().decode('gbk').strip()
                print('command:', command)
                # "/select," and the full path in quotes, with its blanks and commas.
                self.assertTrue(command.endswith(' /select,"' + windows_path + '"'), (command, windows_path))
        self.assertEqual(p.close(), 0)

    def set_desktop_folder(self, key, folder):
        """Points the user's desktop folder at folder until the end of the test."""
        original = rig.wine('reg', 'query', key, '/v', 'Desktop').stdout.decode('gbk', 'replace')
        value = next((l.split('REG_EXPAND_SZ')[-1].split('REG_SZ')[-1].strip() for l in original.splitlines()
                      if 'Desktop' in l), None)
        self.assertTrue(value, original)
        self.addCleanup(rig.wine, 'reg', 'add', key, '/v', 'Desktop', '/t', 'REG_EXPAND_SZ', '/d', value, '/f')
        rig.wine('reg', 'add', key, '/v', 'Desktop', '/t', 'REG_EXPAND_SZ', '/d', folder, '/f')

    def test_desktop_folder_too_long_or_missing_is_refused_with_a_message(self):
        key = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
        original = rig.wine('reg', 'query', key, '/v', 'Desktop').stdout.decode('gbk', 'replace')
        value = next((l.split('REG_EXPAND_SZ')[-1].split('REG_SZ')[-1].strip() for l in original.splitlines()
                      if 'Desktop' in l), None)
        self.assertTrue(value, original)
        self.addCleanup(rig.wine, 'reg', 'add', key, '/v', 'Desktop', '/t', 'REG_EXPAND_SZ', '/d', value, '/f')
        # 3 + 4 x 59 characters, a folder that exists: no room left for "\", the name and ".avi".
        parts = ['d' * 58] * 4
        os.makedirs(os.path.join(rig.rig_env()['WINEPREFIX'], 'drive_c', *parts), exist_ok=True)
        long_folder = 'C:\\' + '\\'.join(parts)
        self.assertGreater(len(long_folder), 259 - 24)
        # A folder that does not exist and whose path leaves no room: the system gives no desktop.
        missing = 'C:\\' + '\\'.join(['m' * 60] * 4)
        for folder, text in ((long_folder, 'DesktopPathTooLong'), (missing, 'DesktopNotFound')):
            with self.subTest(text=text):
                rig.wine('reg', 'add', key, '/v', 'Desktop', '/t', 'REG_EXPAND_SZ', '/d', folder, '/f')
                p, w = self.start_recorder()
                self.assertTrue(rec.hot_key(w, 'hotkeyqorvam'))
                boxes = rig.wait_for(desk.message_boxes, 20)
                self.assertEqual(len(boxes), 1, boxes)
                self.assertEqual(boxes[0][2], rec.decoded_text(text))
                desk.post(boxes[0][0], desk.WM_CLOSE)
                self.assertEqual(p.wait_exit(20), 1, 'the recording cannot be made: the program ends')
                self.assertEqual(rec.recordings() - self.before, set(), 'nothing was created')

    def test_closing_during_a_recording_leaves_a_complete_file(self):
        p, w = self.start_recorder()
        t0 = time.time()
        self.assertTrue(rec.hot_key(w, 'hotkeyqorvam'))
        time.sleep(3.0)
        desk.post(w, desk.WM_SYSCOMMAND, desk.SC_CLOSE, 0)
        self.assertIsNotNone(p.wait_exit(30), 'the program ends')
        new = rec.recordings() - self.before
        self.assertEqual(len(new), 1)
        path = new.pop()
        s = self.check_stream(path, *desk.screen_size())
        written, positions, share = self.check_grid(path)
        self.assertGreaterEqual(len(written), 15, 'the frames up to the close are in the file')
        frames = media.decoded_frames_at(path, [len(written) - 2], *desk.screen_size())
        self.assertEqual(len(frames), 1, 'the last frames decode')


class SixteenBitDisplayTest(unittest.TestCase):
    """The full-screen recording again, on an Xvfb of depth 16 with a Wine prefix of its own."""

    def test_full_screen_on_a_16_bit_display(self):
        if os.environ.get('VANT_DEPTH16'):
            self.skipTest('already on the 16-bit display')
        number = next(n for n in range(150, 200) if not os.path.exists(f'/tmp/.X11-unix/X{n}')
                      and not os.path.exists(f'/tmp/.X{n}-lock'))
        display = f':{number}'
        xvfb = rig.spawn(['Xvfb', display, '-screen', '0', '1024x768x16', '-nolisten', 'tcp'],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(rig.end, xvfb)
        env = dict(os.environ, DISPLAY=display, VANT_DEPTH16='1',
                   VANT_CACHE=os.path.join(rig.BUILD_DIR, 'rig-depth16'))
        env.pop('VANT_OWN_DISPLAY', None)
        self.assertTrue(rig.wait_for(lambda: subprocess.run(['xdpyinfo'], env=env, capture_output=True).returncode == 0,
                                     10), 'no 16-bit Xvfb')
        depth = subprocess.run(['xdpyinfo'], env=env, capture_output=True).stdout.decode()
        self.assertIn('depth of root window:    16 planes', depth)
        rig_script = os.path.join(rig.SOURCE_DIR, 'scripts', 'rig.sh')
        # Its rig goes down with the test, also when the test is ended from outside.
        down = guard.guard().run([rig_script, 'down'], env)
        self.addCleanup(guard.guard().forget, down)
        self.addCleanup(subprocess.run, [rig_script, 'down'], env=env, timeout=120)
        subprocess.run([rig_script, 'up'], env=env, check=True, timeout=300)
        # The first program in a freshly started Wine session waits for the session to boot.
        subprocess.run([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'wininfo.exe'), 'list'], env=env,
                       capture_output=True, timeout=180)
        result = subprocess.run([sys.executable, '-W', 'ignore', os.path.abspath(__file__),
                                 'RecordingTest.test_full_screen_five_seconds_at_15_fps'], env=env,
                                capture_output=True, timeout=600)
        print(result.stdout.decode(), result.stderr.decode()[-3000:])
        self.assertEqual(result.returncode, 0, 'the full-screen recording on the 16-bit display')


if __name__ == '__main__':
    unittest.main(verbosity=2)
