"""The real program on two monitors (the rig's row monitors2: the primary 1366x768 at (0, 0) and a
second monitor 1024x768 at (-1024, 0), left of it), with the scene of screenlib over both. Each
recording's size is checked with ffprobe and a decoded frame against the screen: at its place, and
the pointer where it was. Cases: a region frame moved onto the second monitor and sized there, one
across both monitors with the pointer on each, and full screen of each choice of the system menu
(the primary by default, the second monitor, all monitors; remembered across a restart; the primary
when the remembered monitor is gone). Each program's first recording included, the first frame comes
within 200 ms of Start."""
import unittest

import featureslib as f
import screenlib as s
import vantlib as v

PRIMARY = (0, 0, 1366, 768)
SECOND = (-1024, 0, 1024, 768)
ALL = (-1024, 0, 2390, 768)
# The full-screen items of the system menu (src/app/system_menu.h): all monitors, then monitor i of
# the menu (by number) at that + 16 * (i + 1).
MENU_FULL_SCREEN_ALL = 0x1200
MENU_FULL_SCREEN_STEP = 0x10
SETTING = 'FullScreenMonitor'


class TwoMonitorsTest(s.ScreenRecordingCase):
    @classmethod
    def setUpClass(cls):
        found, _ = s.monitors()
        areas = sorted((m[1], m[2], m[3], m[4], m[5]) for m in found)
        # The row's set-up, not the program, is at fault when this fails (scripts/rig.sh).
        assert areas == [SECOND + (False,), PRIMARY + (True,)], f'the rig shows {found}, not the two monitors'
        cls.devices = {m[1:5]: m[0] for m in found}

    def setUp(self):
        super().setUp()
        self.assertEqual(self.virtual, ALL)

    def test_region_moved_onto_the_second_monitor_and_sized_there(self):
        p, w = self.start()
        frame = self.region_frame(w)
        v.wininfo('move', hex(frame.handle), -900, 150)
        self.assertTrue(v.wait_for(lambda: self.frame_rect() == (-900, 150, 600, 400), 5), self.frame_rect())
        # The left edge goes 60 pixels further left, the bottom 40 lower: both on the second monitor.
        self.drag((-898, 350), (-960, 350))
        self.drag((-700, 547), (-700, 590))
        self.assertEqual(self.frame_rect(), (-960, 150, 660, 445), 'the edges follow the mouse there')
        pointer = s.pointer_place_near(-700, 400)
        self.point_at(*pointer, w)
        self.record(w, 2.5, (-955, 155, 650, 434), pointer)
        self.assertEqual(p.close(), 0)

    def test_region_across_both_monitors(self):
        p, w = self.start()
        frame = self.region_frame(w)
        v.wininfo('move', hex(frame.handle), -300, 200)
        self.assertTrue(v.wait_for(lambda: self.frame_rect() == (-300, 200, 600, 400), 5), self.frame_rect())
        for x in (-250, 120):  # the pointer on each monitor's part
            pointer = s.pointer_place_near(x, 400)
            with self.subTest(pointer=pointer):
                self.point_at(*pointer)
                self.record(w, 2.5, (-295, 205, 590, 390), pointer)
        self.assertEqual(p.close(), 0)

    def test_full_screen_of_each_choice_remembered(self):
        p, w = self.start()
        self.assertEqual(f.read_setting(SETTING), None)
        pointer = s.pointer_place_near(700, 300)
        self.point_at(*pointer)
        self.record(w, 1.5, PRIMARY, pointer)
        # The menu lists the monitors by number: \\.\DISPLAY1 (the primary), then \\.\DISPLAY2.
        second = self.devices[SECOND]
        self.assertTrue(v.post(w, v.WM_SYSCOMMAND, MENU_FULL_SCREEN_ALL + MENU_FULL_SCREEN_STEP * 2, 0))
        self.assertTrue(v.wait_for(lambda: f.read_setting(SETTING) == second, 5), f.read_setting(SETTING))
        pointer = s.pointer_place_near(-500, 300)
        self.point_at(*pointer)
        self.record(w, 1.5, SECOND, pointer)
        self.assertTrue(v.post(w, v.WM_SYSCOMMAND, MENU_FULL_SCREEN_ALL, 0))
        self.assertTrue(v.wait_for(lambda: f.read_setting(SETTING) == '*', 5), f.read_setting(SETTING))
        self.record(w, 1.5, ALL, pointer)
        self.assertEqual(p.close(), 0)

        # Remembered for the next start.
        p, w = self.start()
        self.point_at(*pointer)
        self.record(w, 1.5, ALL)
        self.assertEqual(p.close(), 0)

        # A remembered monitor that is gone: the primary.
        f.write_setting(SETTING, 'REG_SZ', r'\\.\DISPLAY7')
        p, w = self.start()
        self.record(w, 1.5, PRIMARY)
        self.assertEqual(p.close(), 0)


if __name__ == '__main__':
    unittest.main(verbosity=2)
