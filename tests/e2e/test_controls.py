"""The recording controls of the real program under Wine, driven from outside as a user would:
Start and Stop with the elapsed time on the Start button, the Start that comes before start-up
is over, the tray icon and minimize to tray, the remote tool, and the view link before any
recording. The recording thread's own work (the file) is checked by the recording tests."""
import os
import shutil
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import sound_server


def watch_start(window, seconds=15):
    """A watch of the Start button's captions (short ones included); start it before the action."""
    return rec.TextWatch(window, rec.IDC_START, int(seconds * 1000))


def elapsed_seconds(caption):
    m, s = caption.split(':')
    return int(m) * 60 + int(s)


class StartStopTest(unittest.TestCase):
    def test_start_counts_seconds_and_stop_puts_its_caption(self):
        p, w = rec.start_parked(self)
        idle_tray = desk.tray_pixels()
        self.assertEqual(desk.red_pixels(idle_tray), 0, 'icon 128 while idle')

        watch = rec.TextWatch(w, rec.IDC_START, 4500)
        desk.click_control(w, rec.IDC_START)
        seen = watch.result()
        shown = [t for t in rec.texts(seen) if t != '开始']
        self.assertEqual(shown[:3], ['0:1', '0:2', '0:3'], seen)
        # Every step is one second after the one before: not one per tick, none left out.
        steps = [(ms, t) for ms, t in seen if ':' in t]
        self.assertEqual([elapsed_seconds(t) for _, t in steps], list(range(1, len(steps) + 1)), seen)
        for (before_ms, before), (ms, caption) in zip(steps, steps[1:]):
            self.assertTrue(500 < ms - before_ms < 1500, f'{before} to {caption} in {ms - before_ms} ms: {seen}')
        recording_tray = desk.tray_pixels()
        self.assertGreater(desk.red_pixels(recording_tray), 10, 'icon 132 while recording')

        # Start while recording does nothing: the count goes on from where it was.
        before = rec.start_text(w)
        watch = rec.TextWatch(w, rec.IDC_START, 1500)
        desk.click_control(w, rec.IDC_START)
        after = rec.texts(watch.result())
        self.assertNotIn('0:1', after, 'a second Start must not begin anew')
        self.assertGreaterEqual(elapsed_seconds(after[-1]), elapsed_seconds(before))
        self.assertGreater(desk.red_pixels(desk.tray_pixels()), 10)

        watch = rec.TextWatch(w, rec.IDC_START, 1500)
        desk.click_control(w, rec.IDC_STOP)
        after_stop = rec.texts(watch.result())
        stop_caption = rec.decoded_text('StopCaption')
        self.assertIn(stop_caption, after_stop, 'Stop puts its caption on the Start button')
        self.assertEqual(after_stop[-1], rec.decoded_text('StartAfterRecording'),
                         'the finished recording puts Start back')
        later = after_stop[after_stop.index(stop_caption):]
        self.assertFalse([t for t in later if ':' in t], 'no elapsed time after Stop: %s' % after_stop)
        back = desk.tray_pixels()
        self.assertEqual(desk.red_pixels(back), 0, 'icon 128 again after Stop')
        self.assertLess(desk.differing_pixels(back, idle_tray), 10, 'the tray shows the idle icon as before')
        self.assertEqual(desk.control_text(w, rec.IDC_STOP), rec.decoded_text('StopAfterRecording'))

        # Stop while idle does nothing: no caption of Stop, nothing counts, the tray stays.
        start_watch = rec.TextWatch(w, rec.IDC_START, 1500)
        desk.click_control(w, rec.IDC_STOP)
        self.assertEqual(rec.texts(start_watch.result()), [rec.decoded_text('StartAfterRecording')])
        self.assertEqual(desk.red_pixels(desk.tray_pixels()), 0)

        # And a new recording starts from 0:1 again.
        with watch_start(w) as watch:
            desk.click_control(w, rec.IDC_START)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
        desk.click_control(w, rec.IDC_STOP)
        self.assertEqual(p.close(), 0)

    def test_start_right_after_launch_begins_by_itself(self):
        # The click goes in the moment the window exists; start-up may not be over yet. Whether it
        # was deferred or not, the recording must begin without a second click.
        self.addCleanup(rec.remove_new_recordings, rec.desktop_recordings())
        p = rec.Program()
        self.addCleanup(rec.close_program, p)
        w = p.wait_window()
        self.assertIsNotNone(w)
        with watch_start(w) as watch:
            desk.wininfo('click', hex(w.handle), rec.IDC_START)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
            rec.remote('stop')
            self.assertTrue(watch.wait_for(rec.decoded_text('StartAfterRecording'), 10), watch.texts())


class NoSoundDeviceTest(unittest.TestCase):
    def test_without_a_wave_in_device_the_recording_has_no_sound(self):
        # A sound server that does not exist: the program's process sees no wave-in device.
        self.assertIsNone(rec.main_window())
        self.addCleanup(rec.remove_new_recordings, rec.desktop_recordings())
        before = rec.desktop_recordings()
        p = rec.Program(pulse_server='unix:/nonexistent/vant-no-sound')
        self.addCleanup(rec.close_program, p)
        w = p.wait_window()
        self.assertIsNotNone(w)
        self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 1, 'sound is asked for')
        with watch_start(w, 30) as watch:
            self.assertEqual(rec.remote('start'), 0)
            self.assertTrue(watch.wait_for('0:2', 5), watch.texts())
            self.assertEqual(rec.remote('stop'), 0)
            self.assertTrue(watch.wait_for(rec.decoded_text('StartAfterRecording'), 20), watch.texts())
        self.assertEqual(desk.message_boxes(), [], 'nothing is reported')
        made = sorted(rec.desktop_recordings() - before)
        self.assertEqual(len(made), 1, made)
        self.assertEqual(media.stream_kinds(made[0]), ['video'], 'a video stream and no sound')
        self.assertEqual(p.close(), 0)


class TrayTest(unittest.TestCase):
    def test_minimize_hides_and_a_tray_click_brings_the_window_back(self):
        p, w = rec.start_parked(self)
        self.assertEqual(len(desk.visible_x_windows(rec.CAPTION)), 1)
        centre = desk.icon_centre()
        self.assertIsNotNone(centre, 'no tray icon to click')
        for button, name in ((1, 'left'), (3, 'right')):
            with self.subTest(button=name):
                desk.post(w, desk.WM_SYSCOMMAND, desk.SC_MINIMIZE, 0)
                self.assertTrue(rig.wait_for(lambda: not rec.main_window().visible, 10), 'minimize hides the window')
                # Hidden, not iconic: nothing of it is left on the screen, so no taskbar button either.
                self.assertFalse(rec.main_window().iconic)
                self.assertEqual(desk.visible_x_windows(rec.CAPTION), [], 'no X window of it is mapped')
                desk.click_at(*centre, button=button)
                self.assertTrue(rig.wait_for(lambda: rec.main_window().visible, 10), 'a tray click shows the window')
                code, lines = desk.wininfo('foreground')
                self.assertEqual(desk.Window(lines[0]).handle, w.handle, 'and brings it to the front')
                self.assertEqual(len(desk.visible_x_windows(rec.CAPTION)), 1)
        # A recording goes on while the window sits in the tray.
        with watch_start(w) as watch:
            self.assertEqual(rec.remote('start'), 0)
            desk.post(w, desk.WM_SYSCOMMAND, desk.SC_MINIMIZE, 0)
            self.assertTrue(watch.wait_for('0:2', 5), watch.texts())
        self.assertGreater(desk.red_pixels(desk.tray_pixels()), 10)
        desk.click_at(*centre, button=1)
        self.assertTrue(rig.wait_for(lambda: rec.main_window().visible, 10))
        self.assertEqual(rec.remote('stop'), 0)

    def test_system_close_removes_the_tray_icon(self):
        p, w = rec.start_parked(self)
        self.assertIsNotNone(desk.icon_centre())
        self.assertEqual(p.close(), 0)
        # Wine's tray window goes away with its last icon.
        self.assertTrue(rig.wait_for(lambda: desk.tray_window() is None or desk.icon_centre() is None, 10))


class RemoteTest(unittest.TestCase):
    def test_remote_start_and_stop_work_like_the_buttons(self):
        p, w = rec.start_parked(self)
        with watch_start(w) as watch:
            self.assertEqual(rec.remote('start'), 0)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
            self.assertGreater(desk.red_pixels(desk.tray_pixels()), 10)
            # Start again: ignored, the count goes on.
            self.assertEqual(rec.remote('start'), 0)
            self.assertTrue(watch.wait_for('0:2', 5), watch.texts())
        watch = rec.TextWatch(w, rec.IDC_START, 1200)
        self.assertEqual(rec.remote('stop'), 0)
        after = rec.texts(watch.result())
        self.assertIn(rec.decoded_text('StopCaption'), after)
        self.assertEqual(after[-1], rec.decoded_text('StartAfterRecording'))
        self.assertEqual(desk.red_pixels(desk.tray_pixels()), 0)
        # Stop again: ignored.
        watch = rec.TextWatch(w, rec.IDC_START, 1000)
        self.assertEqual(rec.remote('stop'), 0)
        self.assertEqual(rec.texts(watch.result()), [rec.decoded_text('StartAfterRecording')])

    def test_other_hot_key_ids_do_nothing(self):
        p, w = rec.start_parked(self)
        start = int(desk.wininfo('atom', 'hotkeyqorvam')[1][0])
        stop = int(desk.wininfo('atom', 'hotkeyqorvam2')[1][0])
        pause = int(desk.wininfo('atom', 'hotkeyqorvam3')[1][0])
        self.assertNotEqual(start, stop)
        others = [0, 1, start + 2, start - 1, 0xBFFF, 0xFFFF, start + 0x10000, stop + 0x10000]
        others = [o for o in others if o not in (start, stop, pause)]
        watch = rec.TextWatch(w, rec.IDC_START, 1500)
        for other in others:
            desk.post(w, desk.WM_HOTKEY, other, 0)
        self.assertEqual(rec.texts(watch.result()), ['开始'], 'no recording begins')
        # While recording, other ids do not stop it either.
        with watch_start(w) as watch:
            desk.post(w, desk.WM_HOTKEY, start, 0)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
            for other in others:
                desk.post(w, desk.WM_HOTKEY, other, 0)
            self.assertTrue(watch.wait_for('0:2', 5), 'the recording goes on: %s' % watch.texts())
            desk.post(w, desk.WM_HOTKEY, stop, 0)
            self.assertTrue(watch.wait_for(rec.decoded_text('StartAfterRecording'), 10), watch.texts())

    def test_remote_without_a_running_program(self):
        self.assertIsNone(rec.main_window())
        self.assertEqual(rec.remote('start'), 1)
        self.assertEqual(rec.remote('stop'), 1)
        self.assertEqual(rec.remote(), 2)
        self.assertEqual(rec.remote('pause'), 1)
        self.assertEqual(rec.remote('resume'), 2)


class LinksTest(unittest.TestCase):
    def test_view_link_does_nothing_before_the_first_recording(self):
        p, w = rec.start_parked(self)
        # The stand-in explorer in the working folder, which the link would run (the recording
        # tests see it write its command line after a recording): nothing must start it now.
        shutil.copy(os.path.join(rig.BUILD_DIR, 'fake_explorer', 'explorer.exe'), p.workdir)
        log = os.path.join(p.workdir, 'explorer-command.txt')
        before = set(x.handle for x in desk.windows() if x.visible)
        desk.click_control(w, rec.IDC_VIEW_RECORDING)
        time.sleep(3.0)
        self.assertFalse(os.path.exists(log), 'the view link ran explorer: %s' %
                         (os.path.exists(log) and open(log, 'rb').read()))
        after = [x for x in desk.windows() if x.visible and x.handle not in before]
        self.assertEqual(after, [], 'no window, no message')
        self.assertEqual(desk.message_boxes(), [])
        self.assertIsNone(p.process.poll(), 'the program runs on')


class FinishingTest(unittest.TestCase):
    """While the last recording is still finishing its file (held here by a sound server of the
    test's own that does not answer), a new Start waits for it and ending the window waits for
    it, and the window stays responsive meanwhile."""

    def test_start_while_the_last_recording_finishes_begins_after_it(self):
        p, w, server = rec.start_parked_with_own_sound(self)
        self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 1, 'with sound')
        stop_caption = rec.decoded_text('StopCaption')
        with watch_start(w) as watch:
            desk.click_control(w, rec.IDC_START)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
            server.hold()
            desk.click_control(w, rec.IDC_STOP)
            self.assertTrue(watch.wait_for(stop_caption, 5), 'Stop shows its caption while the file is finished')
        watch = rec.TextWatch(w, rec.IDC_START, 2500)
        desk.click_control(w, rec.IDC_START)
        rec.remote('start')
        self.assertEqual(rec.texts(watch.result()), [stop_caption], 'the new Start waits for the last recording')
        self.assertEqual(desk.red_pixels(desk.tray_pixels()), 0, 'no recording has begun')
        watch = rec.TextWatch(w, rec.IDC_START, 8000)
        server.release()
        # The last recording finishes (its captions), then the waiting Start begins by itself.
        seen = rec.texts(watch.result())
        done = rec.decoded_text('StartAfterRecording')
        self.assertIn(done, seen)
        self.assertIn('0:1', seen)
        self.assertLess(seen.index(done), seen.index('0:1'), seen)
        self.assertGreater(desk.red_pixels(desk.tray_pixels()), 10)
        with watch_start(w) as watch:
            self.assertEqual(rec.remote('stop'), 0)
            self.assertTrue(watch.wait_for(lambda shown: shown[-1] == done, 10), watch.texts())

    def test_ending_while_recording_waits_for_the_file_and_stays_responsive(self):
        server = sound_server.SoundServer()
        self.addCleanup(server.close)
        ways = ('Escape', 'system close', 'Enter on a check box')
        for way in ways:
            with self.subTest(way):
                p, w = rec.start_parked(self, server)
                with watch_start(w) as watch:
                    desk.click_control(w, rec.IDC_START)
                    self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
                if way == 'Enter on a check box':
                    desk.click_control(w, rec.IDC_RECORD_SOUND)
                    desk.click_control(w, rec.IDC_RECORD_SOUND)
                self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 1, 'with sound')
                watch = watch_start(w)
                server.hold()
                if way == 'Escape':
                    # The Start button has the focus after its click.
                    rig.xdotool('key', 'Escape')
                elif way == 'system close':
                    desk.post(w, desk.WM_SYSCOMMAND, desk.SC_CLOSE, 0)
                else:
                    rig.xdotool('key', 'Return')
                stop_caption = rec.decoded_text('StopCaption')
                self.assertTrue(watch.wait_for(stop_caption, 5), 'the window shows that it is finishing')
                watch.stop()
                time.sleep(1.5)
                self.assertIsNone(p.process.poll(), 'the program waits for the recording to be finished')
                # Responsive: it answers from outside, and shows it cannot start anew.
                shown = rec.main_window()
                self.assertTrue(shown and shown.visible)
                # It stays in view meanwhile: after the system close no tray icon could bring it back.
                desk.post(w, desk.WM_SYSCOMMAND, desk.SC_MINIMIZE, 0)
                time.sleep(0.3)
                self.assertTrue(rec.main_window().visible)
                self.assertEqual(desk.wininfo('enabled', hex(w.handle), rec.IDC_START)[1], ['0'])
                watch = rec.TextWatch(w, rec.IDC_START, 1000)
                desk.wininfo('click', hex(w.handle), rec.IDC_START)
                rec.remote('start')
                self.assertEqual(rec.texts(watch.result()), [stop_caption], 'nothing starts while ending')
                self.assertIsNone(p.process.poll())
                server.release()
                self.assertEqual(p.wait_exit(30), 0, 'the program ends once the recording is finished')
                self.assertIsNone(rec.main_window())


class EndingTest(unittest.TestCase):
    def test_escape_while_recording_stops_and_ends(self):
        p, w = rec.start_parked(self)
        with watch_start(w) as watch:
            desk.click_control(w, rec.IDC_START)
            self.assertTrue(watch.wait_for('0:1', 5), watch.texts())
        # The Start button has the focus after the click: Escape goes to the dialog.
        rig.xdotool('key', 'Escape')
        self.assertEqual(p.wait_exit(30), 0, 'the program ends after the recording is finished')
        self.assertIsNone(rec.main_window())


if __name__ == '__main__':
    unittest.main(verbosity=2)
