"""Start-up of the real program under Wine: the control window as it comes up, the single-instance
rule, the codec driver check, and a screenshot of the window."""
import os
import time
import unittest

import desktop as desk
import recorder as rec
import rig


IDS_CHECKED = (1011, 1009, 1010)


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.close()
        for box in desk.message_boxes():
            desk.post(box[0], 0x0010)  # WM_CLOSE on anything left open

    def start(self, **kwargs):
        p = rec.Program(**kwargs)
        self.programs.append(p)
        return p

    def test_control_window_after_start_up(self):
        p = self.start()
        w = p.wait_window()
        self.assertIsNotNone(w, 'the control window did not appear')
        self.assertTrue(w.title.endswith('v9.0'), w.title)
        self.assertEqual(w.title, 'Vant Recorder v9.0')
        # The window is found as soon as it exists; it is shown a moment later.
        self.assertTrue(rig.wait_for(lambda: getattr(rec.main_window(), 'visible', False), 10), 'never shown')
        for control in IDS_CHECKED:
            self.assertEqual(desk.check_state(w, control), 1, f'check box {control}')
        self.assertIsNone(desk.find_window('selectvantwd', 'selectvantwd'), 'no region frame in full-screen mode')

        none = rec.decoded_text('HotKeyNone')
        keys = [none] + [f'F{i}' for i in range(1, 13)]
        expected = {
            1004: (1, [none, 'Ctrl', 'Alt', 'Shift']),
            1005: (9, keys),
            1006: (1, [none, 'Ctrl', 'Alt', 'Shift']),
            1007: (10, keys),
            1008: (1, [rec.decoded_text('RateSlow'), rec.decoded_text('RateNormal'), rec.decoded_text('RateFast')]),
        }
        for control, (selected, entries) in expected.items():
            got_selected, got_entries = desk.combo(w, control)
            self.assertEqual(got_entries, entries, f'list {control} keeps the inserted order')
            self.assertEqual(got_selected, selected, f'selection of list {control}')

        # The tray icon: with no tray manager, Wine shows it in its own tray window.
        tray = rig.wait_for(lambda: [x for x in desk.windows() if x.class_name == '__winex11_standalone_tray'
                                     and x.visible], timeout=10)
        self.assertTrue(tray, 'no tray icon shown')
        self.assertEqual(desk.message_boxes(), [], 'start-up shows no message')
        self.assertEqual(p.close(), 0)
        self.assertIsNone(desk.find_window('#32770', rec.CAPTION))

    def test_second_start_brings_the_first_forward_and_exits_1(self):
        first = self.start()
        w = first.wait_window()
        self.assertIsNotNone(w)
        for hidden in (False, True):
            with self.subTest(hidden=hidden):
                if hidden:
                    desk.post(w, desk.WM_SYSCOMMAND, desk.SC_MINIMIZE, 0)
                    self.assertTrue(rig.wait_for(lambda: not desk.find_window('#32770', rec.CAPTION).visible, 10),
                                    'minimize hides the window')
                second = self.start()
                self.assertEqual(second.wait_exit(30), 1)
                shown = rig.wait_for(lambda: desk.find_window('#32770', rec.CAPTION).visible, 10)
                self.assertTrue(shown, 'the first window is shown again')
                code, lines = desk.wininfo('foreground')
                self.assertEqual(code, 0)
                self.assertEqual(desk.Window(lines[0]).handle, w.handle, 'the first window is in front')
                mine = [x for x in desk.windows() if x.title == rec.CAPTION]
                self.assertEqual(len(mine), 1, 'the second start shows no window')
                self.assertEqual(desk.message_boxes(), [])
        self.assertEqual(first.close(), 0)

    def test_missing_driver_in_the_current_folder(self):
        # The driver beside the program does not count: only the current folder does.
        besides = os.path.join(rig.BUILD_DIR, 'x264vfw.dll')
        created = False
        if not os.path.exists(besides):
            open(besides, 'wb').close()
            created = True
        try:
            p = self.start(with_driver=False)
            boxes = rig.wait_for(desk.message_boxes, timeout=30)
            self.assertEqual(len(boxes), 1, boxes)
            handle, caption, text, pid = boxes[0]
            self.assertEqual(text, rec.decoded_text('MissingDriver'))
            self.assertEqual(caption, 'Vant Recorder')
            hidden = desk.find_window('#32770', rec.CAPTION)
            self.assertFalse(hidden and hidden.visible, 'the control window never appears')
            desk.post(handle, 0x0010)
            self.assertEqual(p.wait_exit(30), 1)
        finally:
            if created:
                os.remove(besides)

    def test_single_instance_rule_comes_before_the_driver_check(self):
        first = self.start()
        self.assertIsNotNone(first.wait_window())
        second = self.start(with_driver=False)
        self.assertEqual(second.wait_exit(30), 1)
        self.assertEqual(desk.message_boxes(), [], 'no missing-driver message')
        self.assertEqual(first.close(), 0)

    def test_screenshot_of_the_control_window(self):
        p = self.start()
        w = p.wait_window()
        self.assertIsNotNone(w)
        time.sleep(1.0)
        path = rig.screenshot(os.path.join(rig.ARTIFACTS, 'control-window.png'), (w.left, w.top, w.width, w.height))
        self.assertTrue(os.path.getsize(path) > 0)
        print('screenshot:', path)


if __name__ == '__main__':
    unittest.main(verbosity=2)
