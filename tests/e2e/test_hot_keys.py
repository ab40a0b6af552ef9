"""Keyboard hot keys of the real program under Wine: Ctrl+F9 starts and Ctrl+F10 stops while a
window of the program has the focus; a key that another program holds leaves the program
working and is reported once, without blocking; the keys are given back at the end."""
import time
import unittest

import desktop as desk
import recorder as rec
import rig


VK_F9, VK_F10 = 0x78, 0x79


class HotKeyTest(unittest.TestCase):
    def tearDown(self):
        for box in desk.message_boxes():
            desk.post(box[0], desk.WM_CLOSE)

    def test_ctrl_f9_starts_and_ctrl_f10_stops(self):
        p, w = rec.start_parked(self)
        desk.focus_control_window(w)
        with rec.TextWatch(w, rec.IDC_START, 15000) as watch:
            rig.xdotool('key', 'ctrl+F9')
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
            self.assertGreater(desk.red_pixels(desk.tray_pixels()), 10)
            # Held again: Start while recording is ignored.
            rig.xdotool('key', 'ctrl+F9')
            self.assertTrue(watch.wait_for('0:2', 5), watch.texts())
        watch = rec.TextWatch(w, rec.IDC_START, 1200)
        rig.xdotool('key', 'ctrl+F10')
        after = rec.texts(watch.result())
        self.assertIn(rec.decoded_text('StopCaption'), after)
        self.assertEqual(after[-1], rec.decoded_text('StartAfterRecording'))
        self.assertEqual(desk.red_pixels(desk.tray_pixels()), 0)
        # F9 and F10 alone, and other modifiers, are not the keys.
        watch = rec.TextWatch(w, rec.IDC_START, 1500)
        for key in ('F9', 'alt+F9', 'shift+F9', 'ctrl+F8'):
            rig.xdotool('key', key)
        self.assertEqual(rec.texts(watch.result()), [rec.decoded_text('StartAfterRecording')])
        self.assertEqual(desk.message_boxes(), [], 'both keys were free: no notice')
        self.assertEqual(p.close(), 0)

    def test_ctrl_f9_works_from_the_region_frame_too(self):
        p, w = rec.start_parked(self)
        desk.click_control(w, rec.IDC_FULL_SCREEN)
        frame = rig.wait_for(lambda: desk.find_window(rec.FRAME_CLASS, rec.FRAME_CLASS), 5)
        self.assertIsNotNone(frame)
        # A press and release on the band gives the frame the focus without moving an edge.
        desk.click_at(frame.left + 300, frame.top + 2)
        time.sleep(0.3)
        with rec.TextWatch(w, rec.IDC_START, 15000) as watch:
            rig.xdotool('key', 'ctrl+F9')
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
            rig.xdotool('key', 'ctrl+F10')
            self.assertTrue(watch.wait_for(rec.decoded_text('StartAfterRecording'), 5), watch.texts())

    def test_a_key_held_elsewhere_is_reported_once_and_the_program_works_on(self):
        holder = desk.KeyHolder(VK_F9, 12)
        self.addCleanup(holder.end)
        self.assertEqual(holder.state, 'held')
        self.addCleanup(rec.remove_new_recordings, rec.desktop_recordings())
        p = rec.Program()
        self.addCleanup(rec.close_program, p)
        w = p.wait_window()
        self.assertIsNotNone(w)
        boxes = rig.wait_for(desk.message_boxes, 10)
        self.assertEqual(len(boxes), 1, boxes)
        handle, caption, text, pid = boxes[0]
        self.assertEqual(text, rec.decoded_text('HotKeyTaken').replace('%s', 'Ctrl+F9'))
        # The box does not block: the window answers and records while it is open.
        with rec.TextWatch(w, rec.IDC_START, 15000) as watch:
            self.assertEqual(rec.remote('start'), 0)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
        # Ctrl+F10 was free and is the program's.
        desk.wininfo('move', hex(w.handle), *rec.PARK)
        w = rig.wait_for(lambda: (lambda x: x if x and (x.left, x.top) == rec.PARK else None)(rec.main_window()), 5)
        desk.focus_control_window(w)
        rig.xdotool('key', 'ctrl+F10')
        self.assertTrue(rig.wait_for(lambda: rec.start_text(w) == rec.decoded_text('StartAfterRecording'), 5, 0.05))
        desk.post(handle, desk.WM_CLOSE)
        self.assertTrue(rig.wait_for(lambda: desk.message_boxes() == [], 5))
        time.sleep(1.0)
        self.assertEqual(desk.message_boxes(), [], 'told once')
        self.assertEqual(p.close(), 0)

    def test_both_keys_held_elsewhere_give_one_notice(self):
        f9 = desk.KeyHolder(VK_F9, 10)
        self.addCleanup(f9.end)
        f10 = desk.KeyHolder(VK_F10, 10)
        self.addCleanup(f10.end)
        self.assertEqual((f9.state, f10.state), ('held', 'held'))
        self.addCleanup(rec.remove_new_recordings, rec.desktop_recordings())
        p = rec.Program()
        self.addCleanup(rec.close_program, p)
        self.assertIsNotNone(p.wait_window())
        boxes = rig.wait_for(desk.message_boxes, 10)
        time.sleep(1.0)
        boxes = desk.message_boxes()
        self.assertEqual(len(boxes), 1, boxes)
        self.assertEqual(boxes[0][2], rec.decoded_text('HotKeyTaken').replace('%s', 'Ctrl+F9, Ctrl+F10'))

    def test_the_keys_are_given_back_at_the_end(self):
        p, w = rec.start_parked(self)
        held = desk.KeyHolder(VK_F9, 1)
        held.end()
        self.assertNotEqual(held.state, 'held', 'the program holds Ctrl+F9 while it runs')
        self.assertEqual(p.close(), 0)
        for key in (VK_F9, VK_F10):
            holder = desk.KeyHolder(key, 0)
            holder.end()
            self.assertEqual(holder.state, 'held', 'free again after the program ended')


if __name__ == '__main__':
    unittest.main(verbosity=2)
