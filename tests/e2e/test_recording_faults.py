"""Faults a recording must live through, with the real program under Wine: the program's private
window messages posted by another program during a recording (the recording goes on, the program
stays); and an exception thrown at each stage of a recording with sound (through the test seam
VANT_TEST_THROW_AT): the file is finished with what it holds, the sound device is let go, the
window goes back to idle, the user is told, and the next recording works."""
import os
import subprocess
import time
import unittest

import desktop as desk
import recorder as rec
import rig

WM_APP = 0x8000


def wait_text(window, control_id, wanted, timeout=10.0):
    return rig.wait_for(lambda: desk.control_text(window, control_id) == wanted, timeout, 0.05)


def probe(path):
    """(sorted stream kinds, video duration in seconds or 0) of a file, by ffprobe."""
    out = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_type,duration', '-of', 'csv=p=0',
                          path], capture_output=True, text=True, timeout=60).stdout.split()
    kinds, video = [], 0.0
    for line in out:
        f = line.split(',')
        kinds.append(f[0])
        if f[0] == 'video' and len(f) > 1 and f[1] not in ('', 'N/A'):
            video = float(f[1])
    return sorted(kinds), video


def decoded_frames(path):
    """Frames ffmpeg decodes from the file's video without an error."""
    r = subprocess.run(['ffmpeg', '-v', 'error', '-xerror', '-i', path, '-map', '0:v:0', '-f', 'null', '-'],
                       capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        return -1
    r = subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
                        'stream=nb_read_frames', '-of', 'csv=p=0', path], capture_output=True, text=True, timeout=120)
    return int(r.stdout.strip() or 0)


def sound_clients():
    """Recording streams connected to the rig's sound server (the rig's own monitor reader among them)."""
    r = subprocess.run(['pactl', 'list', 'short', 'source-outputs'], env=rig.rig_env(), capture_output=True, text=True,
                       timeout=30)
    return len([l for l in r.stdout.splitlines() if l.strip()])


def seconds(caption):
    """The elapsed seconds of a Start-button caption "m:s", or None for another caption."""
    try:
        m, s = caption.split(':')
        return int(m) * 60 + int(s)
    except (AttributeError, ValueError):
        return None


def new_recording(before):
    files = sorted(set(rec.desktop_recordings()) - before, key=os.path.getmtime)
    return files[-1] if files else None


class RecordingFaultsTest(unittest.TestCase):
    def finished(self, w, timeout=30):
        return (wait_text(w, rec.IDC_START, rec.decoded_text('StartAfterRecording'), timeout) and
                wait_text(w, rec.IDC_STOP, rec.decoded_text('StopAfterRecording'), 5))

    def test_private_messages_from_another_program_change_nothing(self):
        p, w = rec.start_parked(self)
        before = set(rec.desktop_recordings())
        self.assertEqual(rec.remote('start'), 0)
        self.assertTrue(wait_text(w, rec.IDC_START, '0:1', 5), rec.start_text(w))
        # What a program that knows the ids could post: the fatal hand-off with exit codes of
        # its choosing, and the end of a recording for the first recording numbers.
        for exit_code in (0, 1, 7):
            self.assertTrue(desk.post(w, WM_APP + 1, exit_code, 0))
        for number in range(0, 6):
            self.assertTrue(desk.post(w, WM_APP + 2, number, 0))
        time.sleep(1.5)
        self.assertIsNone(p.process.poll(), 'the program ended on another program\'s message')
        self.assertEqual(desk.message_boxes(), [])
        # Still recording: the elapsed time goes on counting.
        shown = seconds(rec.start_text(w))
        self.assertIsNotNone(shown, rec.start_text(w))
        self.assertTrue(rig.wait_for(lambda: (seconds(rec.start_text(w)) or 0) >= shown + 2, 4, 0.05), rec.start_text(w))
        self.assertEqual(rec.remote('stop'), 0)
        self.assertTrue(self.finished(w))
        path = rig.wait_for(lambda: new_recording(before), 10)
        self.assertIsNotNone(path)
        kinds, video = probe(path)
        print(f'recorded through the foreign messages: {kinds}, video {video:.2f} s')
        self.assertIn('video', kinds)
        self.assertGreater(video, 3.5, 'the recording went on to the Stop')

    def test_an_exception_at_each_stage_ends_the_recording_cleanly(self):
        # Stages: once the file exists, once the sound runs, when the video is set up, in the
        # passes (30 grabs in), after the capture loop.
        for stage, with_frames in (('file', False), ('sound', False), ('video', False), ('passes', True),
                                   ('picture', True)):
            with self.subTest(stage=stage):
                self.one_stage(stage, with_frames)

    def one_stage(self, stage, with_frames):
        os.environ['VANT_TEST_THROW_AT'] = stage
        try:
            p, w = rec.start_parked(self)
        finally:
            del os.environ['VANT_TEST_THROW_AT']
        try:
            self.fail_and_record_again(p, w, stage, with_frames)
        finally:
            rec.close_program(p)

    def fail_and_record_again(self, p, w, stage, with_frames):
        before = set(rec.desktop_recordings())
        clients = sound_clients()
        self.assertEqual(rec.remote('start'), 0)
        if stage == 'picture':
            # The capture loop ends with the Stop; the exception follows it.
            self.assertTrue(wait_text(w, rec.IDC_START, '0:3', 6), rec.start_text(w))
            self.assertEqual(rec.remote('stop'), 0)
        boxes = rig.wait_for(desk.message_boxes, 20)
        self.assertEqual(len(boxes), 1, f'{stage}: {boxes}')
        self.assertEqual(boxes[0][2], rec.decoded_text('RecordingFailed'), stage)
        # While the box is open the window is idle already, the device let go, the file finished.
        self.assertTrue(self.finished(w, 10), f'{stage}: {rec.start_text(w)}')
        self.assertTrue(rig.wait_for(lambda: sound_clients() == clients, 10), f'{stage}: the sound device is still open')
        path = new_recording(before)
        self.assertIsNotNone(path, f'{stage}: no file')
        kinds, video = probe(path)
        readable = subprocess.run(['ffprobe', '-v', 'error', path], capture_output=True, text=True, timeout=60)
        frames = decoded_frames(path) if 'video' in kinds else 0
        print(f'{stage}: {os.path.basename(path)}: streams {kinds}, video {video:.2f} s, {frames} frames decoded')
        self.assertEqual((readable.returncode, readable.stderr), (0, ''), f'{stage}: the file is not finished')
        if with_frames:
            self.assertGreater(frames, 10, f'{stage}: the frames before the exception')
        desk.post(boxes[0][0], desk.WM_CLOSE)
        self.assertTrue(rig.wait_for(lambda: not desk.message_boxes(), 10))
        self.assertIsNone(p.process.poll(), f'{stage}: the program ended')

        # The next recording: codec driver, grabber and sound device all to be had again.
        before = set(rec.desktop_recordings())
        self.assertEqual(rec.remote('start'), 0)
        self.assertTrue(wait_text(w, rec.IDC_START, '0:2', 6), f'{stage}: {rec.start_text(w)}')
        self.assertEqual(rec.remote('stop'), 0)
        self.assertTrue(self.finished(w), stage)
        self.assertEqual(desk.message_boxes(), [], stage)
        path = rig.wait_for(lambda: new_recording(before), 10)
        self.assertIsNotNone(path, stage)
        kinds, video = probe(path)
        print(f'{stage}: the next recording: streams {kinds}, video {video:.2f} s')
        self.assertEqual(kinds, ['audio', 'video'], stage)
        self.assertGreater(video, 1.5, stage)


if __name__ == '__main__':
    unittest.main()
