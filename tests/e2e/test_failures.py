"""Recordings that end without Stop, and Starts taken back, in the real program under Wine: a
recording whose video encoder cannot start (a damaged codec driver beside the program) gives the
window back its idle state; Stop takes back a Start that waits for the last recording; a sound
device that Wine lists but that refuses the stream (its sound server gone) ends only that
recording, with its message, and leaves no file."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import sound_server


def wait_text(window, control_id, wanted, timeout=10.0):
    return rig.wait_for(lambda: desk.control_text(window, control_id) == wanted, timeout, 0.05)


def launch(test, workdir, exe):
    """The program from exe with the working folder workdir, ended with the test however it ends."""
    test.assertIsNone(rec.main_window(), 'an instance of the program is running already')
    process = rig.spawn([rig.WINE_EXEC, exe], cwd=workdir, env=rig.rig_env(), stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
    p = rec.Program.__new__(rec.Program)
    p.workdir, p.process, p.own_workdir = workdir, process, False
    test.addCleanup(rec.close_program, p)
    return p, rec.park_window(test, p)


def one_box(test, text_name, timeout=30):
    """Waits for exactly one message box, checks its text and closes it."""
    boxes = rig.wait_for(desk.message_boxes, timeout)
    test.assertEqual(len(boxes), 1, boxes)
    test.assertEqual(boxes[0][2], rec.decoded_text(text_name))
    desk.post(boxes[0][0], desk.WM_CLOSE)
    test.assertTrue(rig.wait_for(lambda: not desk.message_boxes(), 10), 'the message box closes')


class IdleAfterAnEndWithoutStopTest(unittest.TestCase):
    def assert_idle(self, w, idle_tray):
        done = rec.decoded_text('StartAfterRecording')
        self.assertTrue(wait_text(w, rec.IDC_START, done), desk.control_text(w, rec.IDC_START))
        self.assertEqual(desk.control_text(w, rec.IDC_STOP), rec.decoded_text('StopAfterRecording'))
        # The timer is off: nothing counts over the next seconds.
        watch = rec.TextWatch(w, rec.IDC_START, 2200)
        self.assertEqual(rec.texts(watch.result()), [done], 'no elapsed time after the recording ended')
        for control in (rec.IDC_START, rec.IDC_STOP, rec.IDC_FULL_SCREEN, rec.IDC_RECORD_SOUND):
            self.assertEqual(desk.wininfo('enabled', hex(w.handle), control)[1], ['1'], control)
        tray = desk.tray_pixels()
        self.assertEqual(desk.red_pixels(tray), 0, 'the idle tray icon')
        self.assertLess(desk.differing_pixels(tray, idle_tray), 10, 'the tray shows the idle icon as before')

    def test_a_recording_whose_video_encoder_cannot_start_gives_back_the_idle_window(self):
        # The driver is looked for beside the program first: the program and a damaged driver
        # in a folder of their own.
        workdir = tempfile.mkdtemp(prefix='vant-failures-')
        self.addCleanup(shutil.rmtree, workdir, True)
        exe = os.path.join(workdir, 'vant.exe')
        shutil.copy(os.path.join(rig.BUILD_DIR, 'vant.exe'), exe)
        with open(os.path.join(workdir, 'x264vfw.dll'), 'wb') as f:
            f.write(b'MZ' + b'\0' * 1022)
        self.addCleanup(rec.remove_new_recordings, rec.desktop_recordings())
        p, w = launch(self, workdir, exe)
        idle_tray = desk.tray_pixels()
        desk.wininfo('click', hex(w.handle), rec.IDC_RECORD_SOUND)
        self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 0)
        desk.wininfo('click', hex(w.handle), rec.IDC_FULL_SCREEN)
        frame = rig.wait_for(lambda: desk.find_window(rec.FRAME_CLASS, rec.FRAME_CLASS), 10)
        self.assertIsNotNone(frame, 'no region frame')

        for attempt in ('first', 'second'):
            with self.subTest(attempt):
                self.assertEqual(rec.remote('start'), 0)
                one_box(self, 'VideoEncoderFailed')
                self.assertIsNone(p.process.poll(), 'the program stays')
                self.assert_idle(w, idle_tray)

        # The region frame's edges follow the mouse again.
        f = desk.find_window(rec.FRAME_CLASS, rec.FRAME_CLASS)
        dragged = rec.drag_frame_right_edge(43)
        self.assertNotEqual(dragged.width, f.width, 'the edges follow the mouse after the recording ended')
        self.assertEqual(p.close(), 0)


class StopTakesBackAWaitingStartTest(unittest.TestCase):
    def test_stop_takes_back_a_start_that_waits_for_the_last_recording(self):
        p, w, server = rec.start_parked_with_own_sound(self)
        before = rec.desktop_recordings()
        self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 1, 'with sound, so that the file can be held')
        desk.click_control(w, rec.IDC_START)
        self.assertTrue(wait_text(w, rec.IDC_START, '0:1'))
        # The program's own sound server held: the recording cannot finish its file.
        server.hold()
        held = server
        desk.click_control(w, rec.IDC_STOP)
        stop_caption = rec.decoded_text('StopCaption')
        self.assertTrue(wait_text(w, rec.IDC_START, stop_caption))
        desk.click_control(w, rec.IDC_START)
        time.sleep(0.4)
        desk.click_control(w, rec.IDC_STOP)
        time.sleep(0.4)
        held.release()
        done = rec.decoded_text('StartAfterRecording')
        self.assertTrue(wait_text(w, rec.IDC_START, done, 20), 'the last recording finishes')
        watch = rec.TextWatch(w, rec.IDC_START, 3000)
        self.assertEqual(rec.texts(watch.result()), [done], 'the Start that waited was taken back')
        self.assertEqual(desk.red_pixels(desk.tray_pixels()), 0, 'no recording has begun')
        self.assertEqual(len(rec.desktop_recordings() - before), 1, 'one recording only')
        self.assertEqual(p.close(), 0)


class SoundDeviceThatRefusesTheStreamTest(unittest.TestCase):
    def test_the_recording_ends_with_its_message_the_program_stays_and_no_file_is_left(self):
        # Its own sound server, which the test takes away from under the program.
        sound = sound_server.SoundServer()
        self.addCleanup(sound.close)
        before = rec.desktop_recordings()
        p, w = rec.start_parked(self, sound)
        idle_tray = desk.tray_pixels()
        self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 1)

        # A recording with sound: Wine lists the device (once per process) and it works.
        done = rec.decoded_text('StartAfterRecording')
        self.assertEqual(rec.remote('start'), 0)
        self.assertTrue(wait_text(w, rec.IDC_START, '0:2'))
        self.assertEqual(rec.remote('stop'), 0)
        self.assertTrue(wait_text(w, rec.IDC_START, done, 20))
        first = rec.desktop_recordings() - before
        self.assertEqual(len(first), 1, first)
        self.assertEqual(sorted(media.stream_kinds(next(iter(first)))), ['audio', 'video'])

        # The device is still listed, but its server is gone: the open fails.
        sound.kill()
        self.assertEqual(rec.remote('start'), 0)
        boxes = rig.wait_for(desk.message_boxes, 30)
        self.assertEqual(len(boxes), 1, boxes)
        self.assertEqual(boxes[0][2], rec.decoded_text('WaveInOpenFailed'))
        self.assertEqual(boxes[0][2], 'open waveIn err!\\n')
        desk.post(boxes[0][0], desk.WM_CLOSE)
        self.assertTrue(rig.wait_for(lambda: not desk.message_boxes(), 10))
        self.assertTrue(wait_text(w, rec.IDC_START, done, 10), desk.control_text(w, rec.IDC_START))
        time.sleep(2.2)
        self.assertIsNone(p.process.poll(), 'the program stays running')
        self.assertEqual(desk.control_text(w, rec.IDC_START), done, 'idle: nothing counts')
        self.assertEqual(desk.red_pixels(desk.tray_pixels()), 0, 'the idle tray icon')
        self.assertLess(desk.differing_pixels(desk.tray_pixels(), idle_tray), 10)
        self.assertEqual(rec.desktop_recordings() - before, first,
                         'no file is left of the recording that could not begin')
        self.assertEqual(p.close(), 0)


if __name__ == '__main__':
    unittest.main(verbosity=2)
