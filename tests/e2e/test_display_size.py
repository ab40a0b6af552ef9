"""The display changes size while the real program records: on an X server of the test's own whose
screen RandR can resize (Xvnc; the rig's Xvfb offers no other size than its first), with a Wine
prefix and sound server of its own. The recording keeps the size it began with, the program
goes on, the part outside the smaller screen is black, and the next recording works."""
import os
import shutil
import subprocess
import sys
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import scene as sc


LARGE = (1600, 1000)
SMALL = (1024, 768)
INNER = 'VANT_DISPLAY_SIZE_INNER'
# The recorder's window, inside the smaller screen, so that its buttons stay in reach.
RECORDER_AT = (520, 420)
# Boxes of the large frame: right of and below the small screen, and well inside it.
OUTSIDE = [(SMALL[0] + 8, 0, LARGE[0], LARGE[1]), (0, SMALL[1] + 8, SMALL[0] + 8, LARGE[1])]
INSIDE = (8, 8, SMALL[0] - 8, SMALL[1] - 8)


def xrandr_size(env, size):
    return subprocess.run(['xrandr', '-s', '%dx%d' % size], env=env, capture_output=True, timeout=30)


def black(frame, width, box, limit=20):
    """The largest channel value of every 4th pixel of a box of the frame is at most limit."""
    left, top, right, bottom = box
    for y in range(top, bottom, 4):
        row = y * width * 3
        chunk = frame[row + left * 3:row + right * 3]
        if chunk and max(chunk[::4]) > limit:
            return False
    return True


def lit(frame, width, box):
    """How many of every 8th pixel of a box are clearly not black."""
    left, top, right, bottom = box
    return sum(1 for y in range(top, bottom, 8) for x in range(left, right, 8)
               if max(frame[(y * width + x) * 3:(y * width + x) * 3 + 3]) > 40)


class DisplaySizeChangeTest(unittest.TestCase):
    def test_the_display_shrinks_during_a_full_screen_recording(self):
        if os.environ.get(INNER):
            self.skipTest('inside the run on the resizable display')
        for tool in ('Xvnc', 'xrandr'):
            if shutil.which(tool) is None:
                self.skipTest(f'{tool} is not installed (scripts/setup.sh installs it)')
        number = next(n for n in range(210, 260) if not os.path.exists(f'/tmp/.X11-unix/X{n}')
                      and not os.path.exists(f'/tmp/.X{n}-lock'))
        display = f':{number}'
        # No VNC port: nothing but X clients of this machine reach the server.
        server = rig.spawn(['Xvnc', display, '-geometry', '%dx%d' % LARGE, '-depth', '24', '-SecurityTypes',
                            'None', '-rfbport', '-1', '-nolisten', 'tcp'], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self.addCleanup(server.wait, 10)
        self.addCleanup(server.terminate)
        env = dict(os.environ, DISPLAY=display, VANT_CACHE=os.path.join(rig.BUILD_DIR, 'rig-display-size'))
        env[INNER] = '1'
        env.pop('VANT_OWN_DISPLAY', None)
        self.assertTrue(rig.wait_for(lambda: subprocess.run(['xdpyinfo'], env=env, capture_output=True).returncode == 0,
                                     10), 'no Xvnc')
        rig_script = os.path.join(rig.SOURCE_DIR, 'scripts', 'rig.sh')
        subprocess.run([rig_script, 'up'], env=env, check=True, timeout=300)
        self.addCleanup(subprocess.run, [rig_script, 'down'], env=env, timeout=120)
        # The first program in a freshly started Wine session waits for the session to boot.
        subprocess.run([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'wininfo.exe'), 'list'], env=env,
                       capture_output=True, timeout=180)
        result = subprocess.run([sys.executable, '-W', 'ignore', os.path.abspath(__file__), '-v',
                                 'ResizedDisplayRecording'], env=env, capture_output=True, timeout=600)
        print(result.stdout.decode(), result.stderr.decode()[-6000:])
        self.assertEqual(result.returncode, 0, 'the recording across the change of the display size')


class ResizedDisplayRecording(unittest.TestCase):
    """One recording across the change, made once; each test checks one side of it."""

    @classmethod
    def setUpClass(cls):
        if not os.environ.get(INNER):
            raise unittest.SkipTest('runs on the resizable display of DisplaySizeChangeTest')
        cls.first = cls.second = None
        # The class's clean-ups run even when the set-up fails half-way.
        case = cls('test_the_recording_keeps_its_size')
        case.addCleanup = cls.addClassCleanup
        cls.record_across_the_change(case)

    @staticmethod
    def record_across_the_change(self):
        env = rig.rig_env()
        self.assertEqual(desk.screen_size(), LARGE)
        self.addCleanup(xrandr_size, env, LARGE)
        sc.OtherProgram(self)
        p, w = rec.start_parked(self)
        if desk.check_state(w, rec.IDC_RECORD_SOUND) == 1:
            desk.wininfo('click', hex(w.handle), rec.IDC_RECORD_SOUND)
        desk.wininfo('move', hex(w.handle), *RECORDER_AT)
        w = rig.wait_for(lambda: (lambda x: x if x and (x.left, x.top) == RECORDER_AT else None)(rec.main_window()), 10)
        self.assertIsNotNone(w)
        cls = ResizedDisplayRecording
        made = rec.desktop_recordings()
        desk.click_control(w, rec.IDC_START)
        t0 = time.time()
        self.assertTrue(rec.recorded_for(w, 2), rec.start_text(w))
        changed = xrandr_size(env, SMALL)
        self.assertEqual(changed.returncode, 0, changed.stderr)
        cls.changed_after = time.time() - t0
        self.assertEqual(desk.screen_size(), SMALL)
        cls.counted_on = bool(rec.recorded_for(w, 5, 8))
        cls.alive_after_change = p.process.poll() is None
        desk.click_control(w, rec.IDC_STOP)
        cls.finished = bool(rig.wait_for(lambda: rec.finished(w), 30))
        cls.boxes = desk.message_boxes()
        cls.first = sorted(rec.desktop_recordings() - made)

        # The next recording, of the screen as it is now.
        made = rec.desktop_recordings()
        if cls.finished:
            desk.click_control(w, rec.IDC_START)
            self.assertTrue(rec.recorded_for(w, 2), rec.start_text(w))
            desk.click_control(w, rec.IDC_STOP)
            self.assertTrue(rig.wait_for(lambda: rec.finished(w), 30))
        cls.second = sorted(rec.desktop_recordings() - made)
        cls.exit_code = p.close()
        if len(cls.first) == 1:
            cls.stream = media.video_stream(self, cls.first[0])
            cls.written = media.written_frames(cls.first[0])
            cls.frames = media.decoded_frames(cls.first[0], *LARGE, every=5)
            print(f'{cls.written} frames; the display changed {cls.changed_after:.2f} s after Start; '
                  f'lit pixels (of every 8th) inside and right of the new screen, every 5th frame:',
                  [(lit(f, LARGE[0], INSIDE), lit(f, LARGE[0], OUTSIDE[0])) for f in cls.frames])

    def test_the_recording_keeps_its_size(self):
        self.assertTrue(self.counted_on, 'the recording goes on after the change')
        self.assertTrue(self.alive_after_change, 'the program ended when the display changed')
        self.assertTrue(self.finished, 'the recording did not end')
        self.assertEqual(self.boxes, [])
        self.assertEqual(self.exit_code, 0)
        self.assertEqual(len(self.first), 1, self.first)
        self.assertEqual((self.stream['width'], self.stream['height']), LARGE, 'the recording keeps its first size')
        self.assertGreaterEqual(self.written, 15 * 4, 'frames after the change too')

    def test_outside_the_new_screen_is_black(self):
        self.assertEqual(len(self.first), 1, self.first)
        # Before the change the other program fills the whole large screen; the last frames, more
        # than two seconds after it, show black where the screen has gone.
        self.assertGreater(lit(self.frames[0], LARGE[0], OUTSIDE[0]), 100, 'the first frame shows the large screen')
        for frame in self.frames[-3:]:
            for box in OUTSIDE:
                self.assertTrue(black(frame, LARGE[0], box), 'outside the new screen %s is black' % (box,))

    # Known fault of the GDI grabber: it clips its copy to the display as it was when the recording
    # began, and Wine's screen copy of a rectangle past the new edge gives black for all of it.
    # Every frame after the change is black but for the pointer; remove the mark when it is fixed.
    @unittest.expectedFailure
    def test_inside_the_new_screen_is_still_recorded(self):
        self.assertEqual(len(self.first), 1, self.first)
        self.assertGreater(lit(self.frames[0], LARGE[0], INSIDE), 1000)
        for frame in self.frames[-3:]:
            self.assertGreater(lit(frame, LARGE[0], INSIDE), 1000, 'the new screen is recorded')
        # The same for the whole of the next recording, when it keeps the old size.
        s = media.video_stream(self, self.second[0])
        frame = media.decoded_frames(self.second[0], s['width'], s['height'], every=5)[-1]
        self.assertGreater(lit(frame, s['width'], INSIDE), 1000, 'the next recording shows the screen')

    def test_the_next_recording_works(self):
        self.assertEqual(len(self.second), 1, self.second)
        s = media.video_stream(self, self.second[0])
        # Windows tells a running program the new size. Wine 8 does not: after an outside RandR
        # change its running processes keep the old metrics and display settings (a new process
        # sees the new settings, but still the old metrics), so either size is right here.
        print('the next recording:', (s['width'], s['height']))
        self.assertIn((s['width'], s['height']), (SMALL, LARGE))
        self.assertGreaterEqual(media.written_frames(self.second[0]), 10)


if __name__ == '__main__':
    unittest.main(verbosity=2)
