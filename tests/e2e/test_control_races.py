"""Controls used faster or longer than a hand does, with the real program under Wine: Start and
Stop posted in one burst (the Stop's re-arming of the region frame's timer then comes before the
recording thread has stopped it) leave a frame whose edges still follow a drag; Ctrl+F11 held
for 1.5 s, past the keyboard's repeat delay, toggles the pause exactly once."""
import time
import unittest

import desktop as desk
import recorder as rec
import rig
from hot_key_poster import Poster

VK_F11 = 0x7A


def frame_rect():
    f = desk.find_window(rec.FRAME_CLASS, rec.FRAME_CLASS)
    return (f.left, f.top, f.width, f.height) if f else None


def finished(w, timeout=30):
    start, stop = rec.decoded_text('StartAfterRecording'), rec.decoded_text('StopAfterRecording')
    return rig.wait_for(lambda: desk.control_text(w, rec.IDC_START) == start and desk.control_text(w, rec.IDC_STOP) == stop,
                      timeout, 0.05)


class ControlRacesTest(unittest.TestCase):
    def test_start_and_stop_in_one_burst_leave_the_frame_following_drags(self):
        p, w = rec.start_parked(self)
        desk.click_control(w, rec.IDC_FULL_SCREEN)
        self.assertIsNotNone(rig.wait_for(lambda: desk.find_window(rec.FRAME_CLASS, rec.FRAME_CLASS), 5), 'a region frame')
        rig.xdotool('mousemove', 1300, 20)
        time.sleep(0.3)
        poster = Poster(self)
        for attempt in range(8):
            poster.burst('start', 'stop')
            self.assertTrue(finished(w), f'burst {attempt}: {rec.start_text(w)}')
            time.sleep(0.3)
            before = frame_rect()
            after = rec.drag_frame_right_edge(30 if attempt % 2 == 0 else -30)
            after = (after.left, after.top, after.width, after.height)
            print(f'burst {attempt}: frame {before} -> {after} after a drag of the right edge')
            # The edge follows the mouse to within a few pixels (where the press caught the band);
            # a frame whose timer is off does not move at all.
            moved = (after[2] - before[2]) * (1 if attempt % 2 == 0 else -1)
            self.assertTrue(25 <= moved <= 35, f'burst {attempt}: the frame no longer follows a drag')
        self.assertEqual(desk.message_boxes(), [])

    def test_a_held_pause_key_toggles_once(self):
        p, w = rec.start_parked(self)
        mark = rec.decoded_text('PausedMark')
        self.assertEqual(rec.remote('start'), 0)
        self.assertTrue(rig.wait_for(lambda: rec.start_text(w) == '0:1', 5, 0.05), rec.start_text(w))
        # The focus on the control window, as a user's click gives it, so the key reaches Wine.
        desk.click_at(w.left + w.width - 30, w.top + w.height - 20)
        time.sleep(0.3)
        with rec.TextWatch(w, rec.IDC_START, 4000) as watch:
            rig.xdotool('keydown', 'ctrl+F11')
            time.sleep(1.5)
            rig.xdotool('keyup', 'ctrl+F11')
            texts = rec.texts(watch.result())
        # Each change between a caption with the paused mark and one without is a toggle.
        states = [t.endswith(mark) for t in texts if t]
        toggles = sum(1 for a, b in zip(states, states[1:]) if a != b)
        print(f'captions while Ctrl+F11 was held for 1.5 s: {texts}; {toggles} toggle(s)')
        self.assertEqual(toggles, 1, texts)
        self.assertTrue(states[-1], 'paused at the end')
        # The remote pause is no key repeat: it resumes at once.
        self.assertEqual(rec.remote('pause'), 0)
        self.assertTrue(rig.wait_for(lambda: mark not in (rec.start_text(w) or mark), 5, 0.05), rec.start_text(w))
        self.assertEqual(rec.remote('stop'), 0)
        self.assertTrue(finished(w))


if __name__ == '__main__':
    unittest.main()
