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

import controlslib as c
import vantlib as v


def wait_text(window, control_id, wanted, timeout=10.0):
    return v.wait_for(lambda: v.control_text(window, control_id) == wanted, timeout, 0.05)


def launch(test, workdir, exe):
    """The program from exe with the working folder workdir, ended with the test however it ends."""
    test.assertIsNone(c.main_window(), 'an instance of the program is running already')
    process = v.spawn([v.WINE_EXEC, exe], cwd=workdir, env=v.rig_env(), stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
    p = v.Program.__new__(v.Program)
    p.workdir, p.process, p.own_workdir = workdir, process, False
    test.addCleanup(c.close_program, p)
    return p, c.park_window(test, p)


def one_box(test, text_name, timeout=30):
    """Waits for exactly one message box, checks its text and closes it."""
    boxes = v.wait_for(v.message_boxes, timeout)
    test.assertEqual(len(boxes), 1, boxes)
    test.assertEqual(boxes[0][2], v.decoded_text(text_name))
    v.post(boxes[0][0], c.WM_CLOSE)
    test.assertTrue(v.wait_for(lambda: not v.message_boxes(), 10), 'the message box closes')


def probe_streams(path):
    out = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_type', '-of', 'csv=p=0', path],
                         capture_output=True, text=True, timeout=60)
    return sorted(out.stdout.split())


class IdleAfterAnEndWithoutStopTest(unittest.TestCase):
    def assert_idle(self, w, idle_tray):
        done = v.decoded_text('StartAfterRecording')
        self.assertTrue(wait_text(w, c.IDC_START, done), v.control_text(w, c.IDC_START))
        self.assertEqual(v.control_text(w, c.IDC_STOP), v.decoded_text('StopAfterRecording'))
        # The timer is off: nothing counts over the next seconds.
        watch = c.TextWatch(w, c.IDC_START, 2200)
        self.assertEqual(c.texts(watch.result()), [done], 'no elapsed time after the recording ended')
        for control in (c.IDC_START, c.IDC_STOP, c.IDC_FULL_SCREEN, c.IDC_RECORD_SOUND):
            self.assertEqual(v.wininfo('enabled', hex(w.handle), control)[1], ['1'], control)
        tray = c.tray_pixels()
        self.assertEqual(c.red_pixels(tray), 0, 'the idle tray icon')
        self.assertLess(c.differing_pixels(tray, idle_tray), 10, 'the tray shows the idle icon as before')

    def test_a_recording_whose_video_encoder_cannot_start_gives_back_the_idle_window(self):
        # The driver is looked for beside the program first: the program and a damaged driver
        # in a folder of their own.
        workdir = tempfile.mkdtemp(prefix='vant-failures-')
        self.addCleanup(shutil.rmtree, workdir, True)
        exe = os.path.join(workdir, 'vant.exe')
        shutil.copy(os.path.join(v.BUILD_DIR, 'vant.exe'), exe)
        with open(os.path.join(workdir, 'x264vfw.dll'), 'wb') as f:
            f.write(b'MZ' + b'\0' * 1022)
        self.addCleanup(c.remove_new_recordings, c.desktop_recordings())
        p, w = launch(self, workdir, exe)
        idle_tray = c.tray_pixels()
        v.wininfo('click', hex(w.handle), c.IDC_RECORD_SOUND)
        self.assertEqual(v.check_state(w, c.IDC_RECORD_SOUND), 0)
        v.wininfo('click', hex(w.handle), c.IDC_FULL_SCREEN)
        frame = v.wait_for(lambda: v.find_window(c.FRAME_CLASS, c.FRAME_CLASS), 10)
        self.assertIsNotNone(frame, 'no region frame')

        for attempt in ('first', 'second'):
            with self.subTest(attempt):
                self.assertEqual(c.remote('start'), 0)
                one_box(self, 'VideoEncoderFailed')
                self.assertIsNone(p.process.poll(), 'the program stays')
                self.assert_idle(w, idle_tray)

        # The region frame's edges follow the mouse again.
        f = v.find_window(c.FRAME_CLASS, c.FRAME_CLASS)
        dragged = c.drag_frame_right_edge(43)
        self.assertNotEqual(dragged.width, f.width, 'the edges follow the mouse after the recording ended')
        self.assertEqual(p.close(), 0)


class StopTakesBackAWaitingStartTest(unittest.TestCase):
    def test_stop_takes_back_a_start_that_waits_for_the_last_recording(self):
        p, w, server = c.start_parked_with_own_sound(self)
        before = c.desktop_recordings()
        self.assertEqual(v.check_state(w, c.IDC_RECORD_SOUND), 1, 'with sound, so that the file can be held')
        c.click_control(w, c.IDC_START)
        self.assertTrue(wait_text(w, c.IDC_START, '0:1'))
        # The program's own sound server held: the recording cannot finish its file.
        server.hold()
        held = server
        c.click_control(w, c.IDC_STOP)
        stop_caption = v.decoded_text('StopCaption')
        self.assertTrue(wait_text(w, c.IDC_START, stop_caption))
        c.click_control(w, c.IDC_START)
        time.sleep(0.4)
        c.click_control(w, c.IDC_STOP)
        time.sleep(0.4)
        held.release()
        done = v.decoded_text('StartAfterRecording')
        self.assertTrue(wait_text(w, c.IDC_START, done, 20), 'the last recording finishes')
        watch = c.TextWatch(w, c.IDC_START, 3000)
        self.assertEqual(c.texts(watch.result()), [done], 'the Start that waited was taken back')
        self.assertEqual(c.red_pixels(c.tray_pixels()), 0, 'no recording has begun')
        self.assertEqual(len(c.desktop_recordings() - before), 1, 'one recording only')
        self.assertEqual(p.close(), 0)


class SoundDeviceThatRefusesTheStreamTest(unittest.TestCase):
    def test_the_recording_ends_with_its_message_the_program_stays_and_no_file_is_left(self):
        # Its own sound server, which the test takes away from under the program.
        sound = v.SoundServer()
        self.addCleanup(sound.close)
        before = c.desktop_recordings()
        p, w = c.start_parked(self, sound)
        idle_tray = c.tray_pixels()
        self.assertEqual(v.check_state(w, c.IDC_RECORD_SOUND), 1)

        # A recording with sound: Wine lists the device (once per process) and it works.
        done = v.decoded_text('StartAfterRecording')
        self.assertEqual(c.remote('start'), 0)
        self.assertTrue(wait_text(w, c.IDC_START, '0:2'))
        self.assertEqual(c.remote('stop'), 0)
        self.assertTrue(wait_text(w, c.IDC_START, done, 20))
        first = c.desktop_recordings() - before
        self.assertEqual(len(first), 1, first)
        self.assertEqual(probe_streams(next(iter(first))), ['audio', 'video'])

        # The device is still listed, but its server is gone: the open fails.
        sound.kill()
        self.assertEqual(c.remote('start'), 0)
        boxes = v.wait_for(v.message_boxes, 30)
        self.assertEqual(len(boxes), 1, boxes)
        self.assertEqual(boxes[0][2], v.decoded_text('WaveInOpenFailed'))
        self.assertEqual(boxes[0][2], 'open waveIn err!\\n')
        v.post(boxes[0][0], c.WM_CLOSE)
        self.assertTrue(v.wait_for(lambda: not v.message_boxes(), 10))
        self.assertTrue(wait_text(w, c.IDC_START, done, 10), v.control_text(w, c.IDC_START))
        time.sleep(2.2)
        self.assertIsNone(p.process.poll(), 'the program stays running')
        self.assertEqual(v.control_text(w, c.IDC_START), done, 'idle: nothing counts')
        self.assertEqual(c.red_pixels(c.tray_pixels()), 0, 'the idle tray icon')
        self.assertLess(c.differing_pixels(c.tray_pixels(), idle_tray), 10)
        self.assertEqual(c.desktop_recordings() - before, first, 'no file is left of the recording that could not begin')
        self.assertEqual(p.close(), 0)


if __name__ == '__main__':
    unittest.main(verbosity=2)
