"""Pause and resume with the real program under Wine. Ten pauses of random length in a recording
(five minutes with VANT_LONG_PAUSE=1, about half a minute by default) while a window flashes and
the sound server clicks at the same instants in the recorded stretches: in the file each flash
and its click stay within a frame of each other, each flash sits where the recorded time (the
time less the pauses) puts it, and the file lasts the recorded time. The controls: the system
menu's item, remote pause and Ctrl+F11 toggle; while paused the Start button's time stands with
a mark and the tray shows the idle icon; Stop while paused finishes the file; Ctrl+F11 held by
another program is told once. The machine's sleep as Windows tells it (WM_POWERBROADCAST): two of
the ten pauses are a suspend and the resume after it (each told twice, as Windows may), a pause
of the user's lives through a suspend and its resume, and a resume nobody suspended changes
nothing; the caption shows a suspend's pause as the user's. During the first suspend the sound
server's sink (whose monitor the program records) is taken away and made again, so that the
program's wave-in stream is gone for real: after the wake the program opens the device again,
the time it could not deliver is silence, and the clicks after it are where the picture is."""
import os
import random
import re
import subprocess
import sys
import time
import unittest

import desktop as desk
import media
import program_report
import recorder as rec
import rig
from hot_key_poster import Poster
import scene as sc
import sound_player as play
import sound_server


sys.path.insert(0, os.path.join(rig.SOURCE_DIR, 'tests', 'wine'))

FRAME = 1.0 / media.FPS
# A frame is grabbed over some milliseconds after its instant, so a flash that shows just after the
# instant can still be in it.
SLACK = 0.020
FLASH_RECT = (0, 0, 800, 500)
MENU_PAUSE = 0x1010
VK_F11 = 0x7A
LONG = os.environ.get('VANT_LONG_PAUSE') == '1'
# WM_POWERBROADCAST with PBT_APMSUSPEND, PBT_APMRESUMESUSPEND and PBT_APMRESUMEAUTOMATIC, as the
# hot-key poster posts them.
WM_POWERBROADCAST = 0x0218
SUSPEND = f'message:{WM_POWERBROADCAST}:4:0'
RESUME_SUSPEND = f'message:{WM_POWERBROADCAST}:7:0'
RESUME_AUTOMATIC = f'message:{WM_POWERBROADCAST}:18:0'
# Which pauses of the ten the power messages make, and the one a suspend comes into.
SUSPEND_PAUSES = (2, 7)
USER_PAUSE_SLEPT = 5
# The suspend during which the sink goes away: the first click after its wake comes after the
# program has found the device lost (3 s without a buffer) and opened it again.
SINK_GONE = SUSPEND_PAUSES[0]
CLICK_AFTER_REOPEN = 4.5


class PauseTest(unittest.TestCase):
    def setUp(self):
        self.player = None
        self.work = __import__('tempfile').mkdtemp(prefix='vant-pause-')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.work], timeout=30)

    def tearDown(self):
        if self.player:
            self.player.stop()

    def test_ten_pauses_keep_picture_and_sound_together(self):
        seed = int(os.environ.get('VANT_PAUSE_SEED', time.time()))
        rnd = random.Random(seed)
        scale = 12.0 if LONG else 1.0
        pauses = [rnd.uniform(0.3, 2.0) * (3 if LONG else 1) for _ in range(10)]
        stretches = [rnd.uniform(1.8, 2.6) * scale for _ in range(11)]
        print(f'seed {seed}: stretches {[round(s, 2) for s in stretches]}, pauses {[round(p, 2) for p in pauses]}')
        server = sound_server.SoundServer()
        self.addCleanup(server.close)
        p, w = rec.start_parked(self, server)
        self.program = p
        poster = Poster(self)

        # The plan on the host's clock: a flash and a click in the middle of every recorded stretch.
        # Each step is a burst of words; a pause's ends are the steps marked as edges.
        t0 = time.monotonic() + 2.0
        plan, flashes, t = [], [], t0
        for k, stretch in enumerate(stretches):
            if k == SINK_GONE + 1:
                stretch = stretches[k] = CLICK_AFTER_REOPEN + stretch / 2
                flashes.append(t + CLICK_AFTER_REOPEN)
            else:
                flashes.append(t + max(1.2, stretch / 2) if k == 0 else t + stretch / 2)
            if k == 4:
                plan.append(((RESUME_AUTOMATIC,), t + stretch / 4, False))
            t += stretch
            if k < len(pauses):
                if k in SUSPEND_PAUSES:
                    plan.append(((SUSPEND, SUSPEND), t, True))
                    if k == SINK_GONE:
                        plan.append((('sink',), t + 0.1, False))
                    plan.append(((RESUME_AUTOMATIC, RESUME_SUSPEND), t + pauses[k], True))
                else:
                    plan.append((('pause',), t, True))
                    if k == USER_PAUSE_SLEPT:
                        plan.append(((SUSPEND,), t + pauses[k] * 0.3, False))
                        plan.append(((RESUME_SUSPEND, RESUME_AUTOMATIC), t + pauses[k] * 0.6, False))
                    plan.append((('pause',), t + pauses[k], True))
                t += pauses[k]
        plan.append((('stop',), t, True))
        env = rig.rig_env()
        flasher = sc.Flasher(self, FLASH_RECT, flashes, env)
        clicks = play.Clicks(flashes)
        self.player = play.Player(server.env, clicks, buffer_ms=40)
        after_sink = None

        while time.monotonic() < t0:
            time.sleep(0.005)
        started = poster.post('start')
        path = rig.wait_for(lambda: rec.open_recording(p.process.pid), 5)
        self.assertIsNotNone(path)
        held = os.open(path, os.O_RDONLY)
        self.addCleanup(os.close, held)
        done = []
        for words, at, edge in plan:
            while time.monotonic() < at:
                time.sleep(0.002)
            if words == ('sink',):
                # The sink goes and comes back: the program's stream (and the player's) ends with it.
                self.player.stop()
                gone = time.monotonic()
                server.remake_sink()
                after_sink = play.Clicks([x for x in flashes if x > gone])
                self.player = play.Player(server.env, after_sink, buffer_ms=40)
                print(f'sink taken away and made again in {1000 * (time.monotonic() - gone):.0f} ms')
                continue
            posted = poster.burst(*words)[0]
            if edge:
                done.append((words[0], posted))
        self.assertTrue(rig.wait_for(lambda: rec.open_recording(p.process.pid) is None, 60), 'the file is released')
        copy = os.path.join(self.work, 'paused.avi')
        with open(copy, 'wb') as out:
            os.lseek(held, 0, os.SEEK_SET)
            while chunk := os.read(held, 1 << 20):
                out.write(chunk)
        os.remove(path)
        self.assertEqual(desk.message_boxes(), [])
        said = re.findall(r'vant sound: .*', program_report.read_log(p.debug_log) or '')
        print('\n'.join(said))
        self.assertEqual(len([x for x in said if 'opened again:' in x]), 1,
                         'the device is opened again after the wake that lost it, and only then')
        clicks.placed += after_sink.placed

        spans = [(done[2 * k][1], done[2 * k + 1][1]) for k in range(10)]
        stop = done[-1][1]
        paused_before = lambda x: sum(min(b, x) - a for a, b in spans if a < x)  # noqa: E731
        info = media.check_format(copy, 'paused')
        self.assertIsNotNone(info)
        picture = float(next(s for s in info['streams'] if s['codec_type'] == 'video')['duration'])
        left, _ = media.decoded_sound(copy)
        sound = len(left) / media.RATE
        shown = media.flash_starts(copy, FLASH_RECT)[0]
        # The flasher draws after its instant, on a loaded machine some milliseconds after: the
        # flash is then on the screen that much later than its click is in the sound.
        late = flasher.lateness(len(flashes))
        print(f'flashes on the screen late by {[round(1000 * x, 1) for x in late]} ms')
        heard = [n / media.RATE for n in media.onsets(left, 0.2)]
        print(f'picture {picture:.3f} s, sound {sound:.3f} s; flashes {[round(x, 3) for x in shown]}')
        print(f'clicks {[round(x, 3) for x in heard]}')
        self.assertEqual(len(shown), len(flashes), 'every flash of the recorded stretches, none of the pauses')
        self.assertGreaterEqual(len(heard), len(flashes))
        self.assertLess(abs(sound - picture), FRAME, 'sound as long as the picture')
        pairs = []
        for frame, lag in zip(shown, late):
            click = min(heard, key=lambda x: abs(x - frame))
            pairs.append((frame, click, lag))
            print(f'flash frame {frame:.3f} s, click {click:.3f} s, flash late by {1000 * lag:.1f} ms: '
                  f'{1000 * (frame - click - lag):+.1f} ms')
        worst_sync = max(abs(frame - click - lag) for frame, click, lag in pairs)
        for frame, click, lag in pairs:
            # A flash shows in the first frame after it reached the screen: the click, placed
            # where the flash was due, lies within the frame period before that frame (or as
            # much earlier as the rig's sink hands it on early).
            self.assertTrue(-SLACK < frame - click - lag < FRAME + play.MONITOR_EARLY,
                            f'flash at {frame:.3f} s, click at {click:.3f} s, flash late by {1000 * lag:.1f} ms')
        # The file's clock: the first click, before any pause, ties it to the host's (a click is
        # placed to the millisecond; a flash only shows in the next frame).
        first_click = min(heard, key=lambda x: abs(x - shown[0]))
        offset = clicks.placed[0] - first_click
        worst_place, worst_click = 0.0, 0.0
        for k in range(1, len(flashes)):
            # Where the recorded time (the host's time less the pauses) puts the k-th instant.
            expected = clicks.placed[k] - paused_before(clicks.placed[k]) - offset
            click = min(heard, key=lambda x: abs(x - expected))
            worst_place = max(worst_place, abs(shown[k] - expected))
            worst_click = max(worst_click, abs(click - expected))
            print(f'instant {k}: expected {expected:.3f} s, click {1000 * (click - expected):+.1f} ms, '
                  f'flash frame {1000 * (shown[k] - expected):+.1f} ms')
            # Each pause is as long in the file as between its two posts, but for the moments the
            # control window takes to handle a message on a loaded machine (20 ms seen, 38 ms on two
            # cores): within one frame, the bar of picture and sound being together.
            self.assertLess(abs(click - expected), FRAME, f'click {k} at {click:.3f} s, expected {expected:.3f}')
        recorded = stop - paused_before(stop) - offset
        # The stop on the file's own clock: the last click is in the last recorded stretch.
        last_click = min(heard, key=lambda x: abs(x - shown[-1]))
        stop_in_file = last_click + (stop - clicks.placed[-1])
        last_frame = max(media.frame_times(copy))
        print(f'recorded time {recorded:.3f} s by the host, {stop_in_file:.3f} s by the file\'s clock '
              f'(started {started - t0:+.3f} s late), last frame at '
              f'{last_frame:.3f} s, picture {picture:.3f} s; '
              f'worst flash-click {1000 * worst_sync:.1f} ms, worst flash place {1000 * worst_place:.1f} ms, '
              f'worst click place {1000 * worst_click:.1f} ms')
        # The last position is the one at the stop's instant of the recorded clock (it then lasts
        # its own frame period, as in every recording). It may hold a frame stored empty, because
        # the screen had not changed: the last decoded frame then comes before it.
        last_position = picture - FRAME
        self.assertLess(abs(last_position - stop_in_file), FRAME, 'the file lasts the recorded time')
        self.assertLess(last_frame, last_position + 0.002)

    def test_menu_remote_and_key_toggle_and_stop_while_paused_finishes(self):
        p, w = rec.start_parked(self)
        self.program = p
        mark = rec.decoded_text('PausedMark')
        # The recorded stretches as the host saw them, each between the earliest and the latest
        # moment its ends can have taken effect.
        t_start = time.monotonic()
        self.assertEqual(rec.remote('start'), 0)
        self.assertTrue(rig.wait_for(lambda: rec.start_text(w) == '0:2', 5, 0.05), rec.start_text(w))
        path = rec.open_recording(p.process.pid)
        self.assertIsNotNone(path)
        held = os.open(path, os.O_RDONLY)
        self.addCleanup(os.close, held)
        desk.post(w, desk.WM_SYSCOMMAND, MENU_PAUSE, 0)
        t_pause = time.monotonic()
        paused_text = rig.wait_for(lambda: (lambda t: t if t and t.endswith(mark) else None)(rec.start_text(w)),
                                   5, 0.05)
        t_paused_seen = time.monotonic()
        self.assertIsNotNone(paused_text, rec.start_text(w))
        time.sleep(2.5)
        self.assertEqual(rec.start_text(w), paused_text, 'the time stands while paused')
        self.assertEqual(desk.red_pixels(desk.tray_pixels()), 0, 'the tray shows the idle icon while paused')
        t_resume_asked = time.monotonic()
        self.assertEqual(rec.remote('pause'), 0)
        t_resumed = time.monotonic()
        self.assertTrue(rig.wait_for(lambda: mark not in (rec.start_text(w) or mark), 5, 0.05), rec.start_text(w))
        self.assertGreater(desk.red_pixels(desk.tray_pixels()), 10)
        resumed = rec.start_text(w)
        self.assertTrue(rig.wait_for(lambda: rec.start_text(w) != resumed, 3, 0.05), 'the time goes on')
        # The machine's suspend pauses as the user's pause does, and its resume goes on.
        t_suspend = time.monotonic()
        desk.post(w, WM_POWERBROADCAST, 4, 0)
        suspended_text = rig.wait_for(lambda: (lambda t: t if t and t.endswith(mark) else None)(rec.start_text(w)),
                                      5, 0.05)
        t_suspend_seen = time.monotonic()
        self.assertIsNotNone(suspended_text, 'a suspend shows as a pause')
        time.sleep(0.5)
        self.assertEqual(rec.start_text(w), suspended_text, 'the time stands while suspended')
        self.assertEqual(desk.red_pixels(desk.tray_pixels()), 0, 'the tray shows the idle icon while suspended')
        t_wake = time.monotonic()
        desk.post(w, WM_POWERBROADCAST, 18, 0)
        self.assertTrue(rig.wait_for(lambda: mark not in (rec.start_text(w) or mark), 5, 0.05), rec.start_text(w))
        t_wake_seen = time.monotonic()
        desk.focus_control_window(w)
        t_key = time.monotonic()
        rig.xdotool('key', 'ctrl+F11')
        self.assertTrue(rig.wait_for(lambda: (rec.start_text(w) or '').endswith(mark), 5, 0.05), rec.start_text(w))
        t_key_seen = time.monotonic()
        # The user's pause stays through the machine's resume.
        desk.post(w, WM_POWERBROADCAST, 18, 0)
        time.sleep(1.5)
        self.assertTrue((rec.start_text(w) or '').endswith(mark), 'the resume leaves the user\'s pause')
        self.assertEqual(rec.remote('stop'), 0)
        stop_text, start_text = rec.decoded_text('StopAfterRecording'), rec.decoded_text('StartAfterRecording')
        self.assertTrue(rig.wait_for(lambda: desk.control_text(w, rec.IDC_STOP) == stop_text and
                                     desk.control_text(w, rec.IDC_START) == start_text, 30), 'a finished recording')
        copy = os.path.join(self.work, 'stopped-paused.avi')
        with open(copy, 'wb') as out:
            os.lseek(held, 0, os.SEEK_SET)
            while chunk := os.read(held, 1 << 20):
                out.write(chunk)
        os.remove(path)
        info = media.check_format(copy, 'stopped while paused')
        self.assertIsNotNone(info)
        picture = float(next(s for s in info['streams'] if s['codec_type'] == 'video')['duration'])
        left, _ = media.decoded_sound(copy)
        # The first frame comes within half a second of the remote start; the paused 2.5 s, the
        # suspended 0.5 s and the paused 1.5 s are left out.
        shortest = (t_pause - t_start - 0.5) + (t_suspend - t_resumed) + (t_key - t_wake_seen)
        longest = (t_paused_seen - t_start) + (t_suspend_seen - t_resume_asked) + (t_key_seen - t_wake)
        print(f'stopped while paused: picture {picture:.3f} s, sound {len(left) / media.RATE:.3f} s; '
              f'recorded by the host {shortest:.3f} to {longest:.3f} s')
        self.assertTrue(shortest - FRAME < picture < longest + FRAME, picture)
        self.assertLess(abs(len(left) / media.RATE - picture), FRAME)
        self.assertEqual(desk.message_boxes(), [])

    def test_ctrl_f11_held_elsewhere_is_told_once(self):
        holder = desk.KeyHolder(VK_F11, 8)
        self.addCleanup(holder.end)
        self.assertEqual(holder.state, 'held')
        p = rec.Program()
        self.addCleanup(rec.close_program, p)
        self.assertIsNotNone(p.wait_window())
        boxes = rig.wait_for(desk.message_boxes, 10)
        time.sleep(1.0)
        boxes = desk.message_boxes()
        self.assertEqual([b[2] for b in boxes], [rec.decoded_text('HotKeyTaken').replace('%s', 'Ctrl+F11')])
        desk.post(boxes[0][0], desk.WM_CLOSE)


if __name__ == '__main__':
    unittest.main(verbosity=2)
