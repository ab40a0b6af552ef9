"""Visible clicks, with the real program under Wine: clicks made with xdotool on a black window
of a Wine program, recorded with the system menu's option off and on. With it on, every frame
shows the highlight under the pointer and a ring that widens for a few frames after each press;
with it off, neither; the screen itself never shows them; the option is remembered."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import scene as sc
import wine_prefix as wp


sys.path.insert(0, os.path.join(rig.SOURCE_DIR, 'tests', 'wine'))

SCENE = (0, 0, 800, 500)  # black, above the parked control window
POINTER = (300, 250)
HALF = 50  # the frames are read in a square of 2 * HALF around the pointer
CLICK_GAP = 1.5
# The ring lasts 400 ms, six or seven frames at 15 frames per second; its last ones are too faint
# for the measure, so three to seven are seen.
RING_FRAMES = (3, 7)
FRAME = 1.0 / 15


def classify(square):
    """(highlight seen, red ring pixels and their mean distance from the pointer) in one square
    of rgb24 pixels around the pointer. Left of and above the pointer the cursor image is absent."""
    side = 2 * HALF

    def px(x, y):
        i = 3 * (y * side + x)
        return square[i], square[i + 1], square[i + 2]
    r, g, b = px(HALF - 10, HALF - 3)
    highlight = r > 50 and g > 40 and b < 30
    red, distance = 0, 0.0
    for y in range(side):
        for x in range(side):
            if x > HALF and y > HALF:
                continue  # the cursor image's quarter
            r, g, b = px(x, y)
            if r > 70 and r > 2 * g + 20 and r > 2 * b + 20:
                red += 1
                distance += ((x - HALF) ** 2 + (y - HALF) ** 2) ** 0.5
    return highlight, red, distance / red if red else 0.0


def frames_around_pointer(path):
    """(time, classification) of the square around the pointer in every position of the 15 fps
    grid from the first frame on, as a player shows them: a frame stored empty because nothing
    changed repeats the one before."""
    side = 2 * HALF
    x, y = POINTER
    r = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v:0', '-vf',
                        f'fps=15,crop={side}:{side}:{x - HALF}:{y - HALF}', '-vsync', '0', '-f', 'rawvideo',
                        '-pix_fmt', 'rgb24', '-'], capture_output=True, timeout=300)
    size = side * side * 3
    times = media.frame_times(path, timeout=300)
    first = times[0] if times else 0.0
    squares = [r.stdout[i:i + size] for i in range(0, len(r.stdout) - size + 1, size)]
    return [(first + k / 15.0, classify(square)) for k, square in enumerate(squares)]


def ring_runs(frames):
    """Runs of consecutive frames that show a ring: (first time, [mean distances])."""
    runs, current = [], None
    for t, (_, red, distance) in frames:
        if red >= 20:
            if current is None:
                current = (t, [])
                runs.append(current)
            current[1].append(distance)
        else:
            current = None
    return runs


class VisibleClicksTest(unittest.TestCase):
    def setUp(self):
        wp.forget_settings()
        self.addCleanup(wp.forget_settings)
        self.scene = sc.Flasher(self, SCENE, [time.monotonic() + 3600])

    def clicked_recording(self, w, clicks=2, screen_check=False):
        """A recording with the pointer still on the scene and `clicks` clicks CLICK_GAP apart."""
        rig.xdotool('mousemove', *POINTER)
        shots = []
        self.click_times = []

        def during():
            time.sleep(1.0)
            for k in range(clicks):
                self.click_times.append(time.monotonic())
                rig.xdotool('click', 1)
                if screen_check and k == 0:
                    time.sleep(0.1)
                    shots.append(rig.screenshot(os.path.join(self.work, 'screen.png'),
                                              (POINTER[0] - HALF, POINTER[1] - HALF, 2 * HALF, 2 * HALF)))
                time.sleep(CLICK_GAP)
        path = rec.record_with_hot_keys(self, self.program, w, 1.0 + clicks * CLICK_GAP + 0.5, during)
        return path, shots

    def start(self):
        self.work = tempfile.mkdtemp(prefix='vant-clicks-')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.work], timeout=30)
        p, w = rec.start_parked(self)
        self.program = p
        return p, w

    def test_clicks_shown_only_with_the_option_and_only_in_the_recording(self):
        p, w = self.start()
        path, _ = self.clicked_recording(w, clicks=1)
        frames = frames_around_pointer(path)
        self.assertGreater(len(frames), 30)
        print('off:', sum(h for _, (h, _, _) in frames), 'frames with a highlight, runs', ring_runs(frames))
        self.assertFalse(any(h for _, (h, _, _) in frames), 'no highlight with the option off')
        self.assertEqual(ring_runs(frames), [], 'no ring with the option off')

        desk.post(w, desk.WM_SYSCOMMAND, rec.MENU_SHOW_CLICKS, 0)
        self.assertEqual(rig.wait_for(lambda: wp.read_setting('ShowClicks'), 5), '0x1')
        path, shots = self.clicked_recording(w, clicks=2, screen_check=True)
        frames = frames_around_pointer(path)
        lit = sum(h for _, (h, _, _) in frames)
        runs = ring_runs(frames)
        print(f'on: {lit} of {len(frames)} frames with a highlight; rings at',
              [(round(t, 3), [round(d, 1) for d in ds]) for t, ds in runs])
        self.assertEqual(lit, len(frames), 'the highlight in every frame')
        self.assertEqual(len(runs), 2, 'one ring per click')
        for t, distances in runs:
            self.assertTrue(RING_FRAMES[0] <= len(distances) <= RING_FRAMES[1], distances)
            self.assertLess(distances[0] + 8, distances[-1], 'the ring widens')
        gap = self.click_times[1] - self.click_times[0]
        print(f'clicks {gap:.3f} s apart, rings {runs[1][0] - runs[0][0]:.3f} s')
        self.assertLess(abs(runs[1][0] - runs[0][0] - gap), 2 * FRAME, 'the rings come with the clicks')
        # The screen shows the black scene only: nothing was drawn on it.
        r = subprocess.run(['convert', shots[0], '-format', '%[fx:maxima.r*255],%[fx:maxima.g*255]', 'info:'],
                           capture_output=True, text=True, timeout=30)
        print('screen around the pointer, largest red and green:', r.stdout)
        self.assertEqual([round(float(x)) for x in r.stdout.split(',')], [0, 0])

        # Remembered for the next start.
        p, w = self.restart()
        path, _ = self.clicked_recording(w, clicks=1)
        frames = frames_around_pointer(path)
        self.assertEqual(sum(h for _, (h, _, _) in frames), len(frames), 'the option holds after a restart')
        self.assertEqual(len(ring_runs(frames)), 1)

    def restart(self):
        rec.close_program(self.program)
        self.assertEqual(self.program.process.returncode, 0)
        p, w = rec.start_parked(self)
        self.program = p
        return p, w


if __name__ == '__main__':
    unittest.main(verbosity=2)
