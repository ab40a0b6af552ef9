"""The tray icon after Explorer restarts: the shell forgets every icon and tells the top-level
windows with the registered "TaskbarCreated" message. Done from outside here (tray_taker.exe:
the icon taken away with the window and id, then the message broadcast), while the program is
idle, recording and paused: each time the icon comes back, with the icon of that state, and a
click on it still brings back the minimized window."""
import os
import time
import unittest

import desktop as desk
import recorder as rec
import rig


def tray_taker(*args):
    return rig.wine(os.path.join(rig.BUILD_DIR, 'tray_taker.exe'), *[str(a) for a in args]).returncode


def has_icon(window):
    return tray_taker('has', hex(window.handle), 0) == 0


class TrayAfterExplorerRestartTest(unittest.TestCase):
    def restart_explorer_tray(self, window, state):
        self.assertTrue(has_icon(window), f'{state}: the icon is there before')
        self.assertEqual(tray_taker('take', hex(window.handle), 0), 0, f'{state}: the shell had the icon')
        self.assertFalse(has_icon(window), f'{state}: the icon is gone')
        self.assertEqual(tray_taker('broadcast'), 0)
        self.assertTrue(rig.wait_for(lambda: has_icon(window), 10), f'{state}: the icon did not come back')
        # The standalone tray window shows it again (it goes away with its last icon).
        return rig.wait_for(lambda: desk.tray_window() is not None and desk.icon_centre() is not None and desk.tray_pixels(), 10)

    def test_icon_comes_back_in_each_state(self):
        p, w = rec.start_parked(self)
        self.assertEqual(desk.red_pixels(self.restart_explorer_tray(w, 'idle')), 0, 'icon 128 while idle')

        with rec.TextWatch(w, rec.IDC_START, 15000) as watch:
            self.assertEqual(rec.remote('start'), 0)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
        self.assertGreater(desk.red_pixels(self.restart_explorer_tray(w, 'recording')), 10, 'icon 132 while recording')

        paused = rec.decoded_text('PausedMark')
        self.assertEqual(rec.remote('pause'), 0)
        self.assertTrue(rig.wait_for(lambda: paused in (rec.start_text(w) or ''), 5), rec.start_text(w))
        self.assertEqual(desk.red_pixels(self.restart_explorer_tray(w, 'paused')), 0, 'icon 128 while paused')
        self.assertEqual(rec.remote('pause'), 0)
        self.assertTrue(rig.wait_for(lambda: paused not in (rec.start_text(w) or ''), 5), rec.start_text(w))
        self.assertGreater(desk.red_pixels(desk.tray_pixels()), 10, 'icon 132 again once resumed')

        self.assertEqual(rec.remote('stop'), 0)
        self.assertTrue(rig.wait_for(lambda: rec.start_text(w) == rec.decoded_text('StartAfterRecording'), 30))
        self.assertEqual(desk.red_pixels(self.restart_explorer_tray(w, 'idle after a recording')), 0)

        # The icon that came back answers: a click on it shows the minimized window.
        desk.post(w, desk.WM_SYSCOMMAND, desk.SC_MINIMIZE, 0)
        self.assertTrue(rig.wait_for(lambda: not rec.main_window().visible, 10), 'minimize hides the window')
        desk.click_at(*desk.icon_centre(), button=1)
        self.assertTrue(rig.wait_for(lambda: rec.main_window().visible, 10), 'a click on the icon shows the window')
        self.assertEqual(desk.message_boxes(), [])
        self.assertEqual(p.close(), 0)


if __name__ == '__main__':
    unittest.main(verbosity=2)
