"""The region frame of the real program under Wine: the full-screen box creates and closes it,
the band is green and the interior hollow, each edge follows a mouse drag as tabled (corners
drag the top or bottom edge, the guards hold at 21 and 26 pixels, a release beside the band
leaves the drag on), and a click in the hollow reaches the window below."""
import subprocess
import time
import unittest

import desktop as desk
import recorder as rec
import rig


WS_EX_TOPMOST, WS_EX_TOOLWINDOW, WS_EX_NOPARENTNOTIFY = 0x8, 0x80, 0x4


def frames():
    return [x for x in desk.windows() if x.class_name == rec.FRAME_CLASS]


def frame_rect():
    f = desk.find_window(rec.FRAME_CLASS, rec.FRAME_CLASS)
    return (f.left, f.top, f.width, f.height) if f else None


def drag(press, *waypoints):
    """Presses the left button at press, moves through the waypoints with a pause at each (the frame
    follows the mouse on a 10 ms timer) and releases at the last one."""
    rig.xdotool('mousemove', *press)
    time.sleep(0.15)
    rig.xdotool('mousedown', 1)
    time.sleep(0.05)
    for point in waypoints:
        rig.xdotool('mousemove', *point)
        time.sleep(0.12)
    rig.xdotool('mouseup', 1)
    time.sleep(0.15)
    return frame_rect()


def pixels_at(points):
    """RGB of each screen point, from one screenshot."""
    out = subprocess.run(['import', '-window', 'root', '-depth', '8', 'rgb:-'], env=rig.rig_env(), capture_output=True,
                         check=True, timeout=30).stdout
    width = 1366
    return [tuple(out[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x, y in points]


class RegionFrameTest(unittest.TestCase):
    def setUp(self):
        self.program, self.window = rec.start_parked(self)
        rig.xdotool('mousemove', 1300, 20)

    def clear_full_screen(self):
        desk.click_control(self.window, rec.IDC_FULL_SCREEN)
        frame = rig.wait_for(lambda: desk.find_window(rec.FRAME_CLASS, rec.FRAME_CLASS), 5)
        self.assertIsNotNone(frame, 'clearing the full-screen box makes a frame')
        rig.xdotool('mousemove', 1300, 20)
        time.sleep(0.2)
        return frame

    def test_full_screen_box_creates_and_closes_one_frame(self):
        self.assertEqual(frames(), [])
        frame = self.clear_full_screen()
        self.assertEqual(desk.check_state(self.window, rec.IDC_FULL_SCREEN), 0)
        self.assertEqual(len(frames()), 1)
        self.assertEqual((frame.left, frame.top, frame.width, frame.height), (100, 100, 600, 400))
        self.assertTrue(frame.visible)
        self.assertEqual(frame.style, 0x96000000)
        self.assertEqual(frame.ex_style, WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY)
        self.assertEqual(frame.pid, self.window.pid)

        # The band is pure green, 5 pixels wide; inside and outside is the (black) screen below.
        band = [(100, 100), (699, 499), (100, 300), (104, 300), (695, 300), (699, 300), (400, 100), (400, 104),
                (400, 495), (400, 499)]
        off = [(105, 300), (694, 300), (400, 105), (400, 494), (400, 300), (99, 300), (700, 300), (400, 99),
               (400, 500)]
        colours = pixels_at(band + off)
        self.assertEqual(colours[:len(band)], [(0, 255, 0)] * len(band))
        self.assertNotIn((0, 255, 0), colours[len(band):])

        # Dragged away from its place, then closed: the next one is fresh.
        self.assertEqual(drag((400, 102), (400, 200)), (100, 200, 600, 300))
        desk.click_control(self.window, rec.IDC_FULL_SCREEN)
        self.assertTrue(rig.wait_for(lambda: frames() == [], 5), 'checking the box closes the frame')
        self.assertEqual(desk.check_state(self.window, rec.IDC_FULL_SCREEN), 1)
        again = self.clear_full_screen()
        self.assertNotEqual(again.handle, frame.handle)
        self.assertEqual((again.left, again.top, again.width, again.height), (100, 100, 600, 400))
        self.assertEqual(len(frames()), 1)

    def test_dragging_the_edges(self):
        self.clear_full_screen()
        # (what, press point, waypoints, rectangle after the release)
        table = [
            ('top up', (400, 102), [(400, 130), (400, 150)], (100, 150, 600, 350)),
            ('bottom up', (400, 497), [(400, 470), (400, 450)], (100, 150, 600, 305)),
            ('left out', (102, 300), [(80, 300), (50, 300)], (50, 150, 650, 305)),
            ('right out', (697, 300), [(750, 300), (800, 300)], (50, 150, 755, 305)),
            # Corners: the top or the bottom edge moves, never the side.
            ('top-left corner', (52, 152), [(40, 130), (30, 120)], (50, 120, 755, 335)),
            ('bottom-right corner', (802, 452), [(850, 470), (900, 480)], (50, 120, 755, 365)),
            # Guards: the top stops 21 above the bottom; past it nothing moves; back on the band to release.
            ('top to its limit', (400, 122), [(400, 300), (400, 464), (400, 470), (400, 700), (400, 464)],
             (50, 464, 755, 21)),
            # Bottom: the last move leaves 26; within 20 of the top it holds.
            ('bottom to its limit', (400, 482), [(400, 600), (400, 486), (400, 485), (400, 484), (400, 300),
                                                 (400, 485)], (50, 464, 755, 26)),
            ('left to its limit', (52, 477), [(500, 477), (784, 477), (790, 477), (1000, 477), (784, 477)],
             (784, 464, 21, 26)),
            ('right to its limit', (802, 477), [(900, 477), (806, 477), (805, 477), (804, 477), (700, 477),
                                                (805, 477)], (784, 464, 26, 26)),
        ]
        for what, press, waypoints, expected in table:
            with self.subTest(what):
                before = frame_rect()
                self.assertEqual(drag(press, *waypoints), expected, 'from %s' % (before,))
        # A move of the mouse without the button moves nothing.
        rig.xdotool('mousemove', 200, 200)
        time.sleep(0.2)
        self.assertEqual(frame_rect(), (784, 464, 26, 26))

    def test_a_release_off_the_band_leaves_the_drag_on(self):
        self.clear_full_screen()
        # A fast move: the frame has not followed yet when the button comes up beside it.
        rig.xdotool('mousemove', 400, 102)
        time.sleep(0.15)
        rig.xdotool('mousedown', 1)
        time.sleep(0.02)
        rig.xdotool('mousemove', 1000, 300)
        rig.xdotool('mouseup', 1)
        time.sleep(0.2)
        self.assertEqual(frame_rect(), (100, 300, 600, 200))
        # The frame does not capture the mouse: it never saw the release, and the top edge keeps following.
        rig.xdotool('mousemove', 1000, 200)
        time.sleep(0.2)
        self.assertEqual(frame_rect(), (100, 200, 600, 300))
        # A press and release on the band ends the drag.
        desk.click_at(400, 200)
        time.sleep(0.2)
        rig.xdotool('mousemove', 400, 250)
        time.sleep(0.2)
        self.assertEqual(frame_rect(), (100, 200, 600, 300))

    def test_a_click_in_the_hollow_reaches_the_window_below(self):
        frame = self.clear_full_screen()
        # The control window under the hollow interior (105..694, 105..494).
        desk.wininfo('move', hex(self.window.handle), 300, 250)
        w = rig.wait_for(lambda: (lambda x: x if x and (x.left, x.top) == (300, 250) else None)(rec.main_window()), 5)
        self.assertIsNotNone(w)
        self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 1)
        desk.click_control(w, rec.IDC_RECORD_SOUND)
        self.assertTrue(rig.wait_for(lambda: desk.check_state(w, rec.IDC_RECORD_SOUND) == 0, 5),
                        'the click went through the frame to the check box')
        self.assertEqual(frame_rect(), (100, 100, 600, 400), 'and moved no edge')
        self.assertEqual(len(frames()), 1)


if __name__ == '__main__':
    unittest.main(verbosity=2)
