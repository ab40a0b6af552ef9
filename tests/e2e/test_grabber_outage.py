"""A screen surface that goes away mid-recording, in the real program under Wine: started with the
test seam VANT_TEST_GRAB_OUTAGE="30,1000", its proved grabber fails from the 30th frame on, as a
lost device does, and cannot be made again for 1 s. start_probe shows a clock as colours over the
whole screen and starts and stops the recording remotely. The file must show: the outage's
positions empty (one run of them, about 200 ms of failed grabs plus the second until the grabber
opens again), frames before and after it, and every frame fresh: the clock it shows advances with
its position, across the outage too, so nothing stale or repeated fills the gap."""
import glob
import os
import shutil
import subprocess
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import scene as sc
import wine_prefix as wp


FPS = 15
FRAME_MS = 1000 / FPS
OUTAGE_AFTER_FRAMES = 30
OUTAGE_MS = 1000
SECONDS = 6
PROBE_BLOCK = 32  # side of the sampled block at the frame's centre


def centre_colours(path, width, height):
    """Mean RGB of the centre block of every decoded frame, in order."""
    x, y = width // 2 - PROBE_BLOCK // 2, height // 2 - PROBE_BLOCK // 2
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-vf', f'crop={PROBE_BLOCK}:{PROBE_BLOCK}:{x}:{y}',
                          '-vsync', '0', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], capture_output=True,
                         timeout=120).stdout
    size = PROBE_BLOCK * PROBE_BLOCK * 3
    colours = []
    for o in range(0, len(raw) - size + 1, size):
        block = raw[o:o + size]
        colours.append(tuple(sum(block[k::3]) / (PROBE_BLOCK * PROBE_BLOCK) for k in range(3)))
    return colours


class GrabberOutageTest(unittest.TestCase):
    def setUp(self):
        self.before = set(glob.glob(os.path.join(wp.desktop_dir(), '*.avi')))
        os.environ['VANT_TEST_GRAB_OUTAGE'] = f'{OUTAGE_AFTER_FRAMES},{OUTAGE_MS}'
        try:
            self.program = rec.Program()
        finally:
            del os.environ['VANT_TEST_GRAB_OUTAGE']
        self.new_files = []

    def tearDown(self):
        self.program.close()
        shutil.rmtree(self.program.workdir, ignore_errors=True)
        for path in self.new_files:
            if os.path.exists(path):
                os.remove(path)

    def test_outage_leaves_its_positions_empty_and_fresh_frames_follow(self):
        self.assertTrue(self.program.wait_window(), 'no control window')
        # The grabbers' proof at start-up is over long before this.
        time.sleep(2.0)
        probe = rig.wine(os.path.join(rig.BUILD_DIR, 'start_probe.exe'), '1', str(SECONDS), '3000', timeout=120)
        lines = probe.stdout.decode().splitlines()
        self.assertEqual(probe.returncode, 0, lines[-3:])
        ticks = {int(f[1]): int(f[2]) for f in (l.split() for l in lines) if f[0] == 'tick'}
        self.assertEqual(desk.message_boxes(), [], 'the outage must not be reported as a failure')
        self.assertIsNone(self.program.process.poll(), 'the program ended during the outage')

        self.new_files = sorted(set(glob.glob(os.path.join(wp.desktop_dir(), '*.avi'))) - self.before)
        self.assertEqual(len(self.new_files), 1)
        path = self.new_files[0]
        width, height = (int(x) for x in subprocess.run(
            ['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of',
             'csv=p=0', path], capture_output=True, timeout=60).stdout.decode().strip().split(','))
        positions = media.written_positions(path)
        colours = centre_colours(path, width, height)
        self.assertEqual(len(colours), len(positions), 'every written position decodes')

        # One long run of empty positions: the outage. Elsewhere a position is missed only now and then.
        gaps = [(a, b) for a, b in zip(positions, positions[1:]) if b - a > 3]
        self.assertEqual(len(gaps), 1, f'gaps {gaps}')
        before_gap, after_gap = gaps[0]
        empty = after_gap - before_gap - 1
        shortest = (200 + OUTAGE_MS) / FRAME_MS - 3
        longest = (200 + OUTAGE_MS + 1000 + 500) / FRAME_MS  # a retry a second later, a loaded machine
        print(f'outage: positions {before_gap + 1}..{after_gap - 1} empty ({empty}); '
              f'{positions.index(before_gap) + 1} frames before, {len(positions) - positions.index(after_gap)} after')
        self.assertGreaterEqual(empty, shortest)
        self.assertLessEqual(empty, longest)
        self.assertGreaterEqual(positions.index(before_gap) + 1, OUTAGE_AFTER_FRAMES - 5)
        self.assertGreaterEqual(len(positions) - positions.index(after_gap), 2 * FPS, 'the recording went on')
        span = positions[-1] - positions[0] + 1
        self.assertGreaterEqual(len(positions), 0.9 * (span - empty))

        # Every frame shows the clock at its own position: the clock's time between two frames is
        # their positions' distance, within a tick and the grab's lateness on a loaded machine.
        shown = [sc.tick_of(c) for c in colours]
        self.assertNotIn(None, shown, 'a frame shows the screen before Start')
        for t in shown:
            self.assertIn(t, ticks)
        times = [ticks[t] for t in shown]
        worst = 0.0
        for i in range(1, len(positions)):
            expected = (positions[i] - positions[i - 1]) * FRAME_MS
            seen = times[i] - times[i - 1]
            if seen == 0:
                # Two frames of one tick: the probe did not paint for that long (a loaded machine
                # holds its window back), which its next tick's time shows; otherwise the frame is
                # an old screen handed out again.
                held = ticks.get(shown[i] + 1, times[i]) - times[i]
                self.assertGreaterEqual(held, expected - 30,
                                        f'position {positions[i]} repeats an older screen '
                                        f'(the probe showed that tick for {held} ms)')
                print(f'position {positions[i]}: the probe held its tick for {held} ms')
                continue
            if i == 1 and positions[0] == 0:
                # The file's first frame is put at position 0 to lead the stream (a key frame there
                # for every player), so it may show a screen from a position or two later.
                continue
            worst = max(worst, abs(seen - expected))
            self.assertLess(abs(seen - expected), 60,
                            f'position {positions[i]}: the screen moved {seen} ms for {expected:.0f} ms of positions')
        across = times[positions.index(after_gap)] - times[positions.index(before_gap)]
        print(f'across the outage the clock moved {across} ms for {(after_gap - before_gap) * FRAME_MS:.0f} ms '
              f'of positions; worst step {worst:.0f} ms off')


if __name__ == '__main__':
    unittest.main()
