"""A pause taken while a recording is still being set up, with the real program under Wine: Start
and pause posted in one burst (the pause lands before the sound device has started), resumed 1.5 s
later, while a window flashes and the sound server clicks at the same instants after the resume.
In the file the picture begins with the resume, every flash is there at its place on the recorded
clock, and each flash and its click stay within a frame of each other."""
import subprocess
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
from hot_key_poster import Poster
import scene as sc
import sound_player as play


FRAME = 1.0 / media.FPS
SLACK = 0.020  # a frame is grabbed over some milliseconds after its instant
FLASH_RECT = (0, 0, 800, 500)
PAUSED_S = 1.5
FLASHES_AFTER_RESUME = (0.8, 1.7, 2.6, 3.5)


def flash_frames(path):
    """Times of the frames where the flash area turns bright."""
    r = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v:0', '-fps_mode', 'passthrough',
                        '-vf', 'crop=800:500:0:0,scale=16:10', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
                       capture_output=True, timeout=300)
    frames = [r.stdout[i:i + 160] for i in range(0, len(r.stdout) - 159, 160)]
    times = [float(t.strip(',')) for t in subprocess.run(
        ['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'frame=best_effort_timestamp_time',
         '-of', 'csv=p=0', path], capture_output=True, text=True, timeout=300).stdout.split()]
    bright = [sum(fr) / 160 > 128 for fr in frames]
    return times, [times[i] for i in range(min(len(bright), len(times))) if bright[i] and (i == 0 or not bright[i - 1])]


class PauseAtStartTest(unittest.TestCase):
    def setUp(self):
        self.player = None

    def tearDown(self):
        if self.player:
            self.player.stop()

    def test_start_and_pause_together_then_resume_keep_picture_and_sound_together(self):
        p, w = rec.start_parked(self)
        poster = Poster(self)
        t0 = time.monotonic() + 2.0
        resume_at = t0 + PAUSED_S
        flashes = [resume_at + x for x in FLASHES_AFTER_RESUME]
        stop_at = flashes[-1] + 1.0
        env = rig.rig_env()
        flasher = sc.Flasher(self, FLASH_RECT, flashes, env)
        clicks = play.Clicks(flashes)
        self.player = play.Player(env, clicks, buffer_ms=40)
        before = set(rec.desktop_recordings())

        while time.monotonic() < t0:
            time.sleep(0.005)
        started, paused = poster.burst('start', 'pause')
        while time.monotonic() < resume_at:
            time.sleep(0.002)
        resumed, = poster.burst('pause')
        while time.monotonic() < stop_at:
            time.sleep(0.002)
        poster.burst('stop')
        done = rec.decoded_text('StartAfterRecording')
        self.assertTrue(rig.wait_for(lambda: desk.control_text(w, rec.IDC_START) == done, 30), 'the recording finished')
        path = rig.wait_for(lambda: sorted(set(rec.desktop_recordings()) - before), 10)
        self.assertTrue(path)
        path = path[-1]
        self.assertEqual(desk.message_boxes(), [])

        times, shown = flash_frames(path)
        left, _ = media.decoded_sound(path)
        heard = [n / media.RATE for n in media.onsets(left, 0.2)]
        late = flasher.lateness(len(flashes))
        print(f'start and pause posted {1000 * (paused - started):.1f} ms apart, resumed {resumed - started:.3f} s '
              f'after the start; {len(times)} frames, first at {times[0] if times else None}, last at '
              f'{times[-1] if times else None}')
        print(f'flashes {[round(x, 3) for x in shown]}, clicks {[round(x, 3) for x in heard]}, flashes late by '
              f'{[round(1000 * x, 1) for x in late]} ms')
        self.assertEqual(len(shown), len(flashes), 'every flash is in the file')
        # Nothing before the resume was recorded: the file's clock starts at the resume, so each
        # flash lies where its distance from the resume puts it (the resume takes effect some
        # milliseconds after its post, as a pause's does).
        for k, frame in enumerate(shown):
            expected = flashes[k] - resumed + late[k]
            print(f'flash {k}: frame {frame:.3f} s, expected {expected:.3f} s: {1000 * (frame - expected):+.1f} ms')
            self.assertTrue(-SLACK < frame - expected < 2 * FRAME, f'flash {k} at {frame:.3f} s, expected {expected:.3f}')
        for frame, lag in zip(shown, late):
            click = min(heard, key=lambda x: abs(x - frame))
            print(f'flash {frame:.3f} s, click {click:.3f} s: {1000 * (frame - click - lag):+.1f} ms')
            self.assertTrue(-SLACK < frame - click - lag < FRAME + play.MONITOR_EARLY,
                            f'flash at {frame:.3f} s, click at {click:.3f} s, flash late by {1000 * lag:.1f} ms')
        # The file lasts the recorded time: from the resume to the stop.
        recorded = stop_at - resumed
        self.assertLess(abs(times[-1] - recorded), 0.25, f'last frame at {times[-1]:.3f} s of {recorded:.3f} s')


if __name__ == '__main__':
    unittest.main()
