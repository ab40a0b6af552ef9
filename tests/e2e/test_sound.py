"""Recordings with sound from the real program under Wine: known signals played into the sound
server, recordings started and stopped with the hot-key message, files checked with ffprobe and
ffmpeg: the MP3 stream and its header, each channel's tone and level, sound as long as the
picture (also in 20 recordings with every processor busy), two recordings in one run; flashes on the screen and clicks at the same instants land
within a frame of each other, at the start and after a minute; without a sound server the
recording has no sound and says nothing; a server killed during a recording leaves a valid
file with its picture and the sound up to the failure; a server that stops for a while and goes
on leaves silence for the time it lost, and the flashes and clicks after it stay together."""
import os
import re
import signal
import sys
import time
import types
import unittest

import checklist
import desktop as desk
import media
import program_report
import recorder as rec
import rig
import scene as sc
import sound_player as play
import sound_server


sys.path.insert(0, os.path.join(rig.SOURCE_DIR, 'tests', 'wine'))

FRAME = 1.0 / media.FPS
FLASH_RECT = (0, 0, 800, 500)  # above the parked control window (900, 560)


# A sound server that does not exist: the program's process sees no wave-in device.
NO_SERVER = types.SimpleNamespace(pulse_server='unix:/nonexistent/vant-no-server', client_config=None)


class SoundTest(unittest.TestCase):
    def setUp(self):
        self.player = None
        self.work = rig.temporary_folder('vant-sound-')
        self.addCleanup(rig.remove_folder, self.work)

    def record(self, w, seconds, during=None):
        """One recording of about `seconds`, started and stopped with the hot-key message;
        returns its file once the captions show that it is finished."""
        t0 = time.time()
        code, lines = desk.wininfo('atom', 'hotkeyqorvam')
        self.assertTrue(desk.post(w, desk.WM_HOTKEY, int(lines[0], 0), 0))
        # Other programs may record into the same folder: the file is the one this program has open.
        path = rig.wait_for(lambda: rec.open_recording(self.program.process.pid), 5)
        self.assertIsNotNone(path, 'the program opened no recording file')
        # Held open: other tests on this desktop may delete what they take for their own recordings.
        held = os.open(path, os.O_RDONLY)
        self.addCleanup(os.close, held)
        if during:
            during()
        time.sleep(max(0.0, seconds - (time.time() - t0)))
        code, lines = desk.wininfo('atom', 'hotkeyqorvam2')
        self.assertTrue(desk.post(w, desk.WM_HOTKEY, int(lines[0], 0), 0))
        stop_text, start_text = rec.decoded_text('StopAfterRecording'), rec.decoded_text('StartAfterRecording')
        finished = rig.wait_for(lambda: desk.control_text(w, rec.IDC_STOP) == stop_text and
                                desk.control_text(w, rec.IDC_START) == start_text, 30)
        self.assertTrue(finished, 'the captions of a finished recording')
        # Released only once the sound side has finished.
        self.assertIsNone(rec.open_recording(self.program.process.pid), 'the file is released')
        copy = os.path.join(self.work, os.path.basename(path))
        with open(copy, 'wb') as out:
            os.lseek(held, 0, os.SEEK_SET)
            while chunk := os.read(held, 1 << 20):
                out.write(chunk)
        if not os.environ.get('VANT_KEEP'):
            self.addCleanup(lambda: os.path.exists(path) and os.remove(path))
        self.assertEqual(desk.message_boxes(), [], 'no message during or after the recording')
        return copy

    def tearDown(self):
        if self.player:
            self.player.stop()

    def start_program(self, server=None):
        p, w = rec.start_parked(self, server)
        self.program = p
        self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 1, 'sound is on by default')
        return p, w

    def check_sound_file(self, path, name):
        info = media.check_format(path, name)
        self.assertIsNotNone(info)
        left, right = media.decoded_sound(path)
        sound = len(left) / media.RATE
        picture = float(next(s for s in info['streams'] if s['codec_type'] == 'video')['duration'])
        print(f'{name}: sound {sound:.3f} s, picture {picture:.3f} s')
        self.assertLess(abs(sound - picture), FRAME, f'{name}: sound as long as the picture')
        return left, right, sound

    def test_two_tone_recordings_in_one_run(self):
        self.player = play.Player(rig.rig_env(), play.tones(play.LEFT_HZ, play.RIGHT_HZ, play.AMPLITUDE))
        p, w = self.start_program()
        for index in range(2):
            path = self.record(w, 5.0)
            left, right, sound = self.check_sound_file(path, f'recording {index}')
            begin, end = media.RATE // 2, len(left) - media.RATE // 2
            for channel, x, own, other in (('left', left, play.LEFT_HZ, play.RIGHT_HZ),
                                           ('right', right, play.RIGHT_HZ, play.LEFT_HZ)):
                f = media.crossings_frequency(x, begin, end)
                level = media.goertzel_level_db(x, begin, end, own)
                leak = media.goertzel_level_db(x, begin, end, other)
                print(f'recording {index} {channel}: {f:.2f} Hz, {level:.2f} dB, other tone {leak:.1f} dB')
                self.assertLessEqual(abs(f - own), 2)
                self.assertLessEqual(abs(level - play.AMPLITUDE_DB), 1)
                self.assertLess(leak, level - 40)
            # The tone lasts to the end of the sound: nothing recorded before the stop is lost.
            tail = [media.rms_db(left, k, k + 441) for k in range(len(left) - 10 * 441, len(left) - 5 * 441, 441)]
            self.assertTrue(all(t > play.AMPLITUDE_DB - 6 for t in tail), tail)
        checklist.check(not checklist.failures, 'formats and headers')
        self.assertEqual(checklist.failures, [])

    def test_flashes_and_clicks_stay_together_for_a_minute(self):
        env = rig.rig_env()
        p, w = self.start_program()
        t0 = time.monotonic() + 0.5
        offsets = [2.5, 4.5, 62.5, 64.5]
        instants = [t0 + o for o in offsets]
        flasher = sc.Flasher(self, FLASH_RECT, instants, env)
        clicks = play.Clicks(instants)
        self.player = play.Player(env, clicks, buffer_ms=40)
        while time.monotonic() < t0:
            time.sleep(0.01)
        path = self.record(w, 67.0)
        # On a loaded machine the flasher's drawing reaches the screen some milliseconds after its
        # instant: the flash is that much later than its click.
        late = flasher.lateness(len(offsets))
        desk.post(flasher.window, desk.WM_CLOSE)
        self.assertEqual(len(clicks.placed), len(offsets))
        left, _, sound = self.check_sound_file(path, 'sync')
        heard = [n / media.RATE for n in media.onsets(left, 0.2)]
        flash_frames, decoded, timed = media.flash_starts(path, FLASH_RECT, timeout=600)
        self.assertEqual(decoded, timed)
        print('clicks', heard, 'flash frames', flash_frames)
        self.assertEqual(len(flash_frames), len(offsets))
        # The sink is the rig's: a sound of another program may show up as an extra onset.
        self.assertGreaterEqual(len(heard), len(offsets))
        for frame, lag in zip(flash_frames, late):
            click = min(heard, key=lambda t: abs(t - frame))
            print(f'flash frame at {frame:.3f} s, click at {click:.3f} s: {1000 * (click - frame):+.1f} ms '
                  f'(flash on the screen {1000 * lag:.1f} ms late)')
            # The flash shows within a frame after it reached the screen; the rig's sink hands
            # the click on some milliseconds early.
            self.assertTrue(-FRAME < frame - click - lag < FRAME + play.MONITOR_EARLY)

    def test_a_sound_server_that_stalls_leaves_silence_not_a_shift(self):
        """The sound server stops for 0.4 s and later for 2 s (SIGSTOP, then SIGCONT) during a
        recording: a click and a flash at the same instant before, between and after the stalls
        land within a frame of each other, the clicks are as far apart in the sound as they were
        played, the track lasts as long as the picture, and the report tells the silence."""
        server = sound_server.SoundServer()
        self.addCleanup(server.close)
        p, w = self.start_program(server)
        t0 = time.monotonic() + 0.5
        # Whole seconds apart, so that each flash falls at the same place between two frames.
        offsets = [2.0, 4.0, 9.0, 11.0]
        stalls = [(3.0, 0.4), (5.5, 2.0)]
        clicks = []
        instants = [t0 + o for o in offsets]
        flasher = sc.Flasher(self, FLASH_RECT, instants, rig.rig_env())
        while time.monotonic() < t0:
            time.sleep(0.01)

        def clicks_from(at):
            # A new stream for the clicks from `at` on: one that ran dry in a stall no longer knows
            # its latency, and so not where its clicks are heard.
            while time.monotonic() < t0 + at:
                time.sleep(0.005)
            if self.player:
                self.player.stop()
            clicks.append(play.Clicks([t for t in instants if t > time.monotonic()]))
            self.player = play.Player(server.env, clicks[-1], buffer_ms=40)

        def stall():
            clicks_from(1.0)
            for at, length in stalls:
                while time.monotonic() < t0 + at:
                    time.sleep(0.005)
                server.hold()
                time.sleep(length)
                server.release()
                clicks_from(at + length)
        path = self.record(w, 12.0, during=stall)
        late = flasher.lateness(len(offsets))
        said = re.findall(r'vant sound: .*', program_report.read_log(p.debug_log) or '')
        print('\n'.join(said))
        info = media.check_format(path, 'stalled')
        self.assertIsNotNone(info)
        picture = float(next(s for s in info['streams'] if s['codec_type'] == 'video')['duration'])
        left, _ = media.decoded_sound(path)
        sound = len(left) / media.RATE
        heard = [n / media.RATE for n in media.onsets(left, 0.2)]
        flash_frames = media.flash_starts(path, FLASH_RECT, timeout=600)[0]
        print(f'stalled: sound {sound:.3f} s, picture {picture:.3f} s; clicks {[round(t, 3) for t in heard]}, '
              f'flash frames {[round(t, 3) for t in flash_frames]}')
        self.assertEqual(len(flash_frames), len(offsets))
        # A flash shows in the first frame after it reached the screen, its click some time before
        # that frame's start: the same time for every flash, as they fall at the same place
        # between two frames. Each within a frame of the first's, the one before the stalls.
        apart = []
        heard_first = min(heard, key=lambda t: abs(t - flash_frames[0]))
        for frame, lag in zip(flash_frames, late):
            click = min(heard, key=lambda t: abs(t - frame))
            apart.append(frame - click - lag)
            print(f'flash frame at {frame:.3f} s, click at {click:.3f} s: {1000 * (frame - click - lag):+.1f} ms '
                  f'(flash on the screen {1000 * lag:.1f} ms late)')
        for k, x in enumerate(apart):
            self.assertLess(abs(x - apart[0]), FRAME, f'flash {k}: its click {1000 * x:+.1f} ms before it, '
                                                      f'the first\'s {1000 * apart[0]:+.1f} ms')
        # The clicks as far apart in the sound as they were played: the sound after each stall is
        # where the clock (and so the picture) is, not early by what the device lost.
        placed = sorted(t for c in clicks for t in c.placed)
        self.assertEqual(len(placed), len(offsets))
        for k in range(1, len(placed)):
            due = heard_first + placed[k] - placed[0]
            click = min(heard, key=lambda t: abs(t - due))
            print(f'click {k}: {1000 * (click - due):+.1f} ms from where the first puts it')
            # A server that stopped settles its latency about 10 ms lower over the next seconds.
            self.assertLess(abs(click - due), 0.025, f'click {k} at {click:.3f} s, due at {due:.3f} s')
        self.assertLess(abs(sound - picture), FRAME, 'sound as long as the picture')
        # The report tells the silence: what the stalls cost the device, less what the server kept.
        report = program_report.sound_reports()[-1]
        stalled = sum(length for _, length in stalls)
        self.assertEqual(report['gaps'], len(stalls))
        self.assertTrue(stalled - 0.6 < report['gap_silence'] / media.RATE < stalled, report)

    def test_sound_ends_with_the_picture_on_a_loaded_machine(self):
        """A busy loop on every processor throughout; 20 short recordings, each with sound
        and picture of the same length (within a frame)."""
        self.player = play.Player(rig.rig_env(), play.tones(play.LEFT_HZ, play.RIGHT_HZ, play.AMPLITUDE))
        p, w = self.start_program()
        # One for each processor this test may run on (os.cpu_count() ignores the affinity), and
        # ended with the test however it ends.
        hogs = [rig.spawn(['sh', '-c', 'while :; do :; done']) for _ in range(len(os.sched_getaffinity(0)))]

        def end_hogs():
            for hog in hogs:
                hog.kill()
                hog.wait()
        self.addCleanup(end_hogs)
        differences = []
        for index in range(20):
            path = self.record(w, 3.0)
            info = media.ffprobe(path)
            self.assertTrue(info, f'recording {index}: ffprobe reads the file')
            left, _ = media.decoded_sound(path)
            sound = len(left) / media.RATE
            picture = float(next(s for s in info['streams'] if s['codec_type'] == 'video')['duration'])
            differences.append(sound - picture)
            print(f'loaded recording {index}: sound {sound:.3f} s, picture {picture:.3f} s, '
                  f'{1000 * (sound - picture):+.1f} ms')
            os.remove(path)
        end_hogs()
        worst = max(differences, key=abs)
        print(f'largest end difference of 20 loaded recordings: {1000 * worst:+.1f} ms '
              f'(one frame is {1000 * FRAME:.1f} ms)')
        self.assertLess(abs(worst), FRAME, 'sound and picture end together under load')

    def test_no_sound_server_records_without_sound_and_says_nothing(self):
        p, w = self.start_program(NO_SERVER)
        path = self.record(w, 3.0)  # record() also checks that no message box appeared
        info = media.ffprobe(path)
        kinds = sorted(s['codec_type'] for s in info.get('streams', []))
        self.assertEqual(kinds, ['video'])

    def test_sound_server_killed_during_a_recording(self):
        server = sound_server.SoundServer()
        self.addCleanup(server.close)
        self.player = play.Player(server.env, play.tones(play.LEFT_HZ, play.RIGHT_HZ, play.AMPLITUDE))
        p, w = self.start_program(server)

        def kill_server():
            time.sleep(3.0)
            server.process.send_signal(signal.SIGKILL)
            server.process.wait(timeout=10)
        begin = time.time()
        path = self.record(w, 7.0, during=kill_server)
        self.assertLess(time.time() - begin, 7.0 + 8.0, 'the recording ended within seconds of the stop')
        self.player.failed = None
        info = media.check_format(path, 'killed')
        self.assertIsNotNone(info)
        video = next(s for s in info['streams'] if s['codec_type'] == 'video')
        self.assertGreater(float(video['duration']), 5.5, 'the picture goes on after the failure')
        left, _ = media.decoded_sound(path)
        sound = len(left) / media.RATE
        print(f'killed: sound {sound:.3f} s, picture {video["duration"]} s')
        self.assertGreater(sound, 1.0)
        self.assertLess(sound, 4.5)
        f = media.crossings_frequency(left, media.RATE // 4, len(left) - media.RATE // 10)
        self.assertLessEqual(abs(f - play.LEFT_HZ), 2)


if __name__ == '__main__':
    unittest.main(verbosity=2)
