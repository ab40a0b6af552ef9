"""The tray icon after Explorer restarts: the shell forgets every icon and tells the top-level
windows with the registered "TaskbarCreated" message. Done from outside here (tray_taker.exe:
the icon taken away with the window and id, then the message broadcast), while the program is
idle, recording and paused: each time the icon comes back, with the icon of that state, and a
click on it still brings back the minimized window."""
import os
import time
import unittest

import controlslib as c
import vantlib as v


def tray_taker(*args):
    return v.wine(os.path.join(v.BUILD_DIR, 'tray_taker.exe'), *[str(a) for a in args]).returncode


def has_icon(window):
    return tray_taker('has', hex(window.handle), 0) == 0


class TrayAfterExplorerRestartTest(unittest.TestCase):
    def restart_explorer_tray(self, window, state):
        self.assertTrue(has_icon(window), f'{state}: the icon is there before')
        self.assertEqual(tray_taker('take', hex(window.handle), 0), 0, f'{state}: the shell had the icon')
        self.assertFalse(has_icon(window), f'{state}: the icon is gone')
        self.assertEqual(tray_taker('broadcast'), 0)
        self.assertTrue(v.wait_for(lambda: has_icon(window), 10), f'{state}: the icon did not come back')
        # The standalone tray window shows it again (it goes away with its last icon).
        return v.wait_for(lambda: c.tray_window() is not None and c.icon_centre() is not None and c.tray_pixels(), 10)

    def test_icon_comes_back_in_each_state(self):
        p, w = c.start_parked(self)
        self.assertEqual(c.red_pixels(self.restart_explorer_tray(w, 'idle')), 0, 'icon 128 while idle')

        with c.TextWatch(w, c.IDC_START, 15000) as watch:
            self.assertEqual(c.remote('start'), 0)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
        self.assertGreater(c.red_pixels(self.restart_explorer_tray(w, 'recording')), 10, 'icon 132 while recording')

        paused = v.decoded_text('PausedMark')
        self.assertEqual(c.remote('pause'), 0)
        self.assertTrue(v.wait_for(lambda: paused in (c.start_text(w) or ''), 5), c.start_text(w))
        self.assertEqual(c.red_pixels(self.restart_explorer_tray(w, 'paused')), 0, 'icon 128 while paused')
        self.assertEqual(c.remote('pause'), 0)
        self.assertTrue(v.wait_for(lambda: paused not in (c.start_text(w) or ''), 5), c.start_text(w))
        self.assertGreater(c.red_pixels(c.tray_pixels()), 10, 'icon 132 again once resumed')

        self.assertEqual(c.remote('stop'), 0)
        self.assertTrue(v.wait_for(lambda: c.start_text(w) == v.decoded_text('StartAfterRecording'), 30))
        self.assertEqual(c.red_pixels(self.restart_explorer_tray(w, 'idle after a recording')), 0)

        # The icon that came back answers: a click on it shows the minimized window.
        v.post(w, v.WM_SYSCOMMAND, v.SC_MINIMIZE, 0)
        self.assertTrue(v.wait_for(lambda: not c.main_window().visible, 10), 'minimize hides the window')
        c.click_at(*c.icon_centre(), button=1)
        self.assertTrue(v.wait_for(lambda: c.main_window().visible, 10), 'a click on the icon shows the window')
        self.assertEqual(v.message_boxes(), [])
        self.assertEqual(p.close(), 0)


if __name__ == '__main__':
    unittest.main(verbosity=2)
