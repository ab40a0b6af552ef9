"""Start-up of the real program under Wine: the control window as it comes up, the single-instance
rule, the codec driver check, and a screenshot of the window."""
import os
import shutil
import tempfile
import time
import unittest

import vantlib as v

IDS_CHECKED = (1011, 1009, 1010)


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.close()
        for box in v.message_boxes():
            v.post(box[0], 0x0010)  # WM_CLOSE on anything left open

    def start(self, **kwargs):
        p = v.Program(**kwargs)
        self.programs.append(p)
        return p

    def test_control_window_after_start_up(self):
        p = self.start()
        w = p.wait_window()
        self.assertIsNotNone(w, 'the control window did not appear')
        self.assertTrue(w.title.endswith('v9.0'), w.title)
        self.assertEqual(w.title, 'Vant Recorder v9.0')
        self.assertTrue(w.visible)
        for control in IDS_CHECKED:
            self.assertEqual(v.check_state(w, control), 1, f'check box {control}')
        self.assertIsNone(v.find_window('selectvantwd', 'selectvantwd'), 'no region frame in full-screen mode')

        none = v.decoded_text('HotKeyNone')
        keys = [none] + [f'F{i}' for i in range(1, 13)]
        expected = {
            1004: (1, [none, 'Ctrl', 'Alt', 'Shift']),
            1005: (9, keys),
            1006: (1, [none, 'Ctrl', 'Alt', 'Shift']),
            1007: (10, keys),
            1008: (1, [v.decoded_text('RateSlow'), v.decoded_text('RateNormal'), v.decoded_text('RateFast')]),
        }
        for control, (selected, entries) in expected.items():
            got_selected, got_entries = v.combo(w, control)
            self.assertEqual(got_entries, entries, f'list {control} keeps the inserted order')
            self.assertEqual(got_selected, selected, f'selection of list {control}')

        # The tray icon: with no tray manager, Wine shows it in its own tray window.
        tray = v.wait_for(lambda: [x for x in v.windows() if x.class_name == '__winex11_standalone_tray'
                                   and x.visible], timeout=10)
        self.assertTrue(tray, 'no tray icon shown')
        self.assertEqual(v.message_boxes(), [], 'start-up shows no message')
        self.assertEqual(p.close(), 0)
        self.assertIsNone(v.find_window('#32770', v.CAPTION))

    def test_second_start_brings_the_first_forward_and_exits_1(self):
        first = self.start()
        w = first.wait_window()
        self.assertIsNotNone(w)
        for hidden in (False, True):
            with self.subTest(hidden=hidden):
                if hidden:
                    v.post(w, v.WM_SYSCOMMAND, v.SC_MINIMIZE, 0)
                    self.assertTrue(v.wait_for(lambda: not v.find_window('#32770', v.CAPTION).visible, 10),
                                    'minimize hides the window')
                second = self.start()
                self.assertEqual(second.wait_exit(30), 1)
                shown = v.wait_for(lambda: v.find_window('#32770', v.CAPTION).visible, 10)
                self.assertTrue(shown, 'the first window is shown again')
                code, lines = v.wininfo('foreground')
                self.assertEqual(code, 0)
                self.assertEqual(v.Window(lines[0]).handle, w.handle, 'the first window is in front')
                mine = [x for x in v.windows() if x.title == v.CAPTION]
                self.assertEqual(len(mine), 1, 'the second start shows no window')
                self.assertEqual(v.message_boxes(), [])
        self.assertEqual(first.close(), 0)

    def test_missing_driver_in_the_current_folder(self):
        # The driver beside the program does not count: only the current folder does.
        besides = os.path.join(v.BUILD_DIR, 'x264vfw.dll')
        created = False
        if not os.path.exists(besides):
            open(besides, 'wb').close()
            created = True
        try:
            p = self.start(with_driver=False)
            boxes = v.wait_for(v.message_boxes, timeout=30)
            self.assertEqual(len(boxes), 1, boxes)
            handle, caption, text, pid = boxes[0]
            self.assertEqual(text, v.decoded_text('MissingDriver'))
            self.assertEqual(caption, 'Vant Recorder')
            hidden = v.find_window('#32770', v.CAPTION)
            self.assertFalse(hidden and hidden.visible, 'the control window never appears')
            v.post(handle, 0x0010)
            self.assertEqual(p.wait_exit(30), 1)
        finally:
            if created:
                os.remove(besides)

    def test_single_instance_rule_comes_before_the_driver_check(self):
        first = self.start()
        self.assertIsNotNone(first.wait_window())
        second = self.start(with_driver=False)
        self.assertEqual(second.wait_exit(30), 1)
        self.assertEqual(v.message_boxes(), [], 'no missing-driver message')
        self.assertEqual(first.close(), 0)

    def test_screenshot_of_the_control_window(self):
        p = self.start()
        w = p.wait_window()
        self.assertIsNotNone(w)
        time.sleep(1.0)
        path = v.screenshot(os.path.join(v.ARTIFACTS, 'control-window.png'), (w.left, w.top, w.width, w.height))
        self.assertTrue(os.path.getsize(path) > 0)
        print('screenshot:', path)


if __name__ == '__main__':
    unittest.main(verbosity=2)
