"""Keyboard hot keys of the real program under Wine: Ctrl+F9 starts and Ctrl+F10 stops while a
window of the program has the focus; a key that another program holds leaves the program
working and is reported once, without blocking; the keys are given back at the end."""
import os
import subprocess
import time
import unittest

import controlslib as c
import vantlib as v

MOD_CONTROL = 0x2
VK_F9, VK_F10 = 0x78, 0x79


class KeyHolder:
    """Another program that holds one system-wide hot key for a while (tools/wininfo.exe hold-hotkey)."""

    def __init__(self, key, seconds):
        cmd = [v.WINE_EXEC, os.path.join(v.BUILD_DIR, 'wininfo.exe'), 'hold-hotkey', str(MOD_CONTROL), hex(key),
               str(seconds)]
        self.seconds = seconds
        self.process = v.spawn(cmd, env=v.rig_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        try:
            self.state = (v.LineReader(self.process.stdout).readline(60) or '').strip()
        except TimeoutError:
            self.state = 'no answer'

    def end(self):
        """Waits for the holder to give the key back after its time; ends it if it does not."""
        try:
            self.process.wait(timeout=self.seconds + 60)
        except subprocess.TimeoutExpired:
            pass
        v.end(self.process)


def focus_control_window(window):
    """Clicks an empty spot of the control window, as a user does before pressing a key."""
    c.click_at(window.left + window.width - 30, window.top + window.height - 20)
    time.sleep(0.3)


class HotKeyTest(unittest.TestCase):
    def tearDown(self):
        for box in v.message_boxes():
            v.post(box[0], c.WM_CLOSE)

    def test_ctrl_f9_starts_and_ctrl_f10_stops(self):
        p, w = c.start_parked(self)
        focus_control_window(w)
        with c.TextWatch(w, c.IDC_START, 15000) as watch:
            v.xdotool('key', 'ctrl+F9')
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
            self.assertGreater(c.red_pixels(c.tray_pixels()), 10)
            # Held again: Start while recording is ignored.
            v.xdotool('key', 'ctrl+F9')
            self.assertTrue(watch.wait_for('0:2', 5), watch.texts())
        watch = c.TextWatch(w, c.IDC_START, 1200)
        v.xdotool('key', 'ctrl+F10')
        after = c.texts(watch.result())
        self.assertIn(v.decoded_text('StopCaption'), after)
        self.assertEqual(after[-1], v.decoded_text('StartAfterRecording'))
        self.assertEqual(c.red_pixels(c.tray_pixels()), 0)
        # F9 and F10 alone, and other modifiers, are not the keys.
        watch = c.TextWatch(w, c.IDC_START, 1500)
        for key in ('F9', 'alt+F9', 'shift+F9', 'ctrl+F8'):
            v.xdotool('key', key)
        self.assertEqual(c.texts(watch.result()), [v.decoded_text('StartAfterRecording')])
        self.assertEqual(v.message_boxes(), [], 'both keys were free: no notice')
        self.assertEqual(p.close(), 0)

    def test_ctrl_f9_works_from_the_region_frame_too(self):
        p, w = c.start_parked(self)
        c.click_control(w, c.IDC_FULL_SCREEN)
        frame = v.wait_for(lambda: v.find_window(c.FRAME_CLASS, c.FRAME_CLASS), 5)
        self.assertIsNotNone(frame)
        # A press and release on the band gives the frame the focus without moving an edge.
        c.click_at(frame.left + 300, frame.top + 2)
        time.sleep(0.3)
        with c.TextWatch(w, c.IDC_START, 15000) as watch:
            v.xdotool('key', 'ctrl+F9')
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
            v.xdotool('key', 'ctrl+F10')
            self.assertTrue(watch.wait_for(v.decoded_text('StartAfterRecording'), 5), watch.texts())

    def test_a_key_held_elsewhere_is_reported_once_and_the_program_works_on(self):
        holder = KeyHolder(VK_F9, 12)
        self.addCleanup(holder.end)
        self.assertEqual(holder.state, 'held')
        self.addCleanup(c.remove_new_recordings, c.desktop_recordings())
        p = v.Program()
        self.addCleanup(c.close_program, p)
        w = p.wait_window()
        self.assertIsNotNone(w)
        boxes = v.wait_for(v.message_boxes, 10)
        self.assertEqual(len(boxes), 1, boxes)
        handle, caption, text, pid = boxes[0]
        self.assertEqual(text, v.decoded_text('HotKeyTaken').replace('%s', 'Ctrl+F9'))
        # The box does not block: the window answers and records while it is open.
        with c.TextWatch(w, c.IDC_START, 15000) as watch:
            self.assertEqual(c.remote('start'), 0)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
        # Ctrl+F10 was free and is the program's.
        v.wininfo('move', hex(w.handle), *c.PARK)
        w = v.wait_for(lambda: (lambda x: x if x and (x.left, x.top) == c.PARK else None)(c.main_window()), 5)
        focus_control_window(w)
        v.xdotool('key', 'ctrl+F10')
        self.assertTrue(v.wait_for(lambda: c.start_text(w) == v.decoded_text('StartAfterRecording'), 5, 0.05))
        v.post(handle, c.WM_CLOSE)
        self.assertTrue(v.wait_for(lambda: v.message_boxes() == [], 5))
        time.sleep(1.0)
        self.assertEqual(v.message_boxes(), [], 'told once')
        self.assertEqual(p.close(), 0)

    def test_both_keys_held_elsewhere_give_one_notice(self):
        f9 = KeyHolder(VK_F9, 10)
        self.addCleanup(f9.end)
        f10 = KeyHolder(VK_F10, 10)
        self.addCleanup(f10.end)
        self.assertEqual((f9.state, f10.state), ('held', 'held'))
        self.addCleanup(c.remove_new_recordings, c.desktop_recordings())
        p = v.Program()
        self.addCleanup(c.close_program, p)
        self.assertIsNotNone(p.wait_window())
        boxes = v.wait_for(v.message_boxes, 10)
        time.sleep(1.0)
        boxes = v.message_boxes()
        self.assertEqual(len(boxes), 1, boxes)
        self.assertEqual(boxes[0][2], v.decoded_text('HotKeyTaken').replace('%s', 'Ctrl+F9, Ctrl+F10'))

    def test_the_keys_are_given_back_at_the_end(self):
        p, w = c.start_parked(self)
        held = KeyHolder(VK_F9, 1)
        held.end()
        self.assertNotEqual(held.state, 'held', 'the program holds Ctrl+F9 while it runs')
        self.assertEqual(p.close(), 0)
        for key in (VK_F9, VK_F10):
            holder = KeyHolder(key, 0)
            holder.end()
            self.assertEqual(holder.state, 'held', 'free again after the program ended')


if __name__ == '__main__':
    unittest.main(verbosity=2)
