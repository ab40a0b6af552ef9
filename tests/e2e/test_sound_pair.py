"""The microphone and the computer's sound together, with the real program under Wine and a sound
server of the test's own with two cards (tests/support/paced_sources.py): "VantMic", the default
source, plays a 437 Hz tone at -12 dB, "Monitor of VantComputer" a 1237 Hz tone at -20 dB. Chosen
in the system menu, a recording holds both at their levels; the choice is remembered after a
restart; a remembered device that has gone is told once and the recording goes on with the other;
a card taken out of the server in the middle of a recording is told once, and the other card's
sound goes on to the end of a whole file."""
import array
import math
import time
import unittest

import desktop as desk
import media
import paced_sources as ps
import recorder as rec
import rig
import wine_prefix as wp

MIC, MIC_NAME, MIC_HZ, MIC_DB = 'vmic', 'VantMic', 437.0, -12.0
COMPUTER, COMPUTER_NAME, COMPUTER_HZ, COMPUTER_DB = 'vcomputer', 'Monitor of VantComputer', 1237.0, -20.0
# The system menu's item of both together (src/app/system_menu.h).
MENU_SOUND_PAIR = rec.MENU_SOUND_DEFAULT + rec.MENU_SOUND_STEP * 65
SILENT_DB = -60
MENU_PAUSE = 0x1010


def tone(hz, db):
    step, scale = 2 * math.pi * hz / media.RATE, 10 ** (db / 20) * 32767

    def signal(first, frames, _t):
        out = array.array('h', bytes(frames * 4))
        for n in range(frames):
            out[2 * n] = out[2 * n + 1] = int(scale * math.sin(step * (first + n)))
        return out.tobytes()
    return signal


class SoundPairTest(unittest.TestCase):
    def setUp(self):
        wp.forget_settings()
        self.addCleanup(wp.forget_settings)
        self.sources = ps.PacedSources([(MIC, MIC_NAME, 0.0, tone(MIC_HZ, MIC_DB)),
                                        (COMPUTER, COMPUTER_NAME, 0.0, tone(COMPUTER_HZ, COMPUTER_DB))])
        self.addCleanup(self.sources.close)
        self.sound = self.sources

    def start(self):
        self.program, w = rec.start_parked(self, self.sound)
        return w

    def restart(self):
        rec.close_program(self.program)
        self.assertEqual(self.program.process.returncode, 0)
        return self.start()

    def record(self, w, seconds=5.0, during=None):
        return rec.record_with_hot_keys(self, self.program, w, seconds, during)

    def levels(self, path, name, at=None):
        """The two tones' levels in the left channel: over the second from `at`, or else the median
        of the half seconds of the track (its first and last half second aside). The median is the
        mix's level even when a loaded machine left the paced source a moment behind."""
        left, _ = media.decoded_sound(path)
        self.assertGreater(len(left), 2 * media.RATE, f'{name}: seconds of sound')
        if at is not None:
            begin = int(at * media.RATE)
            mic = media.goertzel_level_db(left, begin, begin + media.RATE, MIC_HZ)
            computer = media.goertzel_level_db(left, begin, begin + media.RATE, COMPUTER_HZ)
            print(f'{name}: microphone {mic:.2f} dB, computer {computer:.2f} dB at {at:.1f} s')
            return mic, computer
        half = media.RATE // 2
        starts = range(half, len(left) - 2 * half + 1, half)
        mics = sorted(media.goertzel_level_db(left, b, b + half, MIC_HZ) for b in starts)
        computers = sorted(media.goertzel_level_db(left, b, b + half, COMPUTER_HZ) for b in starts)
        mic, computer = mics[len(mics) // 2], computers[len(computers) // 2]
        print(f'{name}: microphone {mic:.2f} dB (lowest half second {mics[0]:.2f}), computer {computer:.2f} dB '
              f'(lowest {computers[0]:.2f}) over {len(mics)} half seconds')
        return mic, computer

    def assert_both(self, path, name):
        mic, computer = self.levels(path, name)
        self.assertLessEqual(abs(mic - MIC_DB), 1, f'{name}: the microphone at its level')
        self.assertLessEqual(abs(computer - COMPUTER_DB), 1, f'{name}: the computer at its level')

    def choose_pair(self, w):
        devices = rec.wave_in_devices(self.sound)
        print('wave-in devices', devices)
        computer = next(i for i, n in devices.items() if n == COMPUTER_NAME)
        # The computer's sound first (remembered as the loopback device), then both together.
        desk.post(w, desk.WM_SYSCOMMAND, rec.menu_sound_device(computer), 0)
        self.assertEqual(rig.wait_for(lambda: wp.read_setting('SoundLoopback'), 5), COMPUTER_NAME)
        desk.post(w, desk.WM_SYSCOMMAND, rec.MENU_SOUND_DEFAULT, 0)
        self.assertEqual(rig.wait_for(lambda: wp.read_setting('SoundSource') == '', 5), True)
        desk.post(w, desk.WM_SYSCOMMAND, MENU_SOUND_PAIR, 0)
        self.assertEqual(rig.wait_for(lambda: wp.read_setting('SoundPair'), 5), '0x1')

    def test_both_recorded_and_remembered(self):
        w = self.start()
        self.choose_pair(w)
        self.assert_both(self.record(w), 'both together')
        w = self.restart()
        self.assert_both(self.record(w), 'both together after a restart')
        self.assertEqual(desk.message_boxes(), [])
        # A device chosen alone ends the pair.
        desk.post(w, desk.WM_SYSCOMMAND, rec.MENU_SOUND_DEFAULT, 0)
        self.assertEqual(rig.wait_for(lambda: wp.read_setting('SoundPair'), 5), '0x0')
        mic, computer = self.levels(self.record(w), 'the default device alone')
        self.assertLessEqual(abs(mic - MIC_DB), 1)
        self.assertLess(computer, SILENT_DB)

    def test_pause_and_resume_with_both(self):
        wp.write_setting('SoundPair', 'REG_DWORD', 1)
        wp.write_setting('SoundLoopback', 'REG_SZ', COMPUTER_NAME)
        w = self.start()

        def pause_a_while():
            time.sleep(4)
            desk.post(w, desk.WM_SYSCOMMAND, MENU_PAUSE, 0)
            time.sleep(3)
            desk.post(w, desk.WM_SYSCOMMAND, MENU_PAUSE, 0)

        path = self.record(w, 12.0, pause_a_while)
        info = media.ffprobe(path)
        self.assertTrue(info, 'ffprobe reads the file')
        picture = float(next(s for s in info['streams'] if s['codec_type'] == 'video')['duration'])
        left, _ = media.decoded_sound(path)
        sound = len(left) / media.RATE
        print(f'paused 3 s of 12: picture {picture:.3f} s, sound {sound:.3f} s')
        self.assertLess(abs(picture - sound), 0.1, 'the pause left out of both streams alike')
        self.assertLess(sound, 10.5, 'the pause is not in the track')
        for at, when in ((1.5, 'before the pause'), (sound - 2.0, 'after it')):
            mic, computer = self.levels(path, when, at=at)
            self.assertLessEqual(abs(mic - MIC_DB), 1, when)
            self.assertLessEqual(abs(computer - COMPUTER_DB), 1, when)
        self.assertEqual(desk.message_boxes(), [])

    def test_a_remembered_device_that_is_gone(self):
        wp.write_setting('SoundPair', 'REG_DWORD', 1)
        wp.write_setting('SoundSource', 'REG_SZ', 'USB Headset')
        wp.write_setting('SoundLoopback', 'REG_SZ', COMPUTER_NAME)
        w = self.start()
        first = self.record(w)
        boxes = rig.wait_for(desk.message_boxes, 5)
        self.assertEqual(len(boxes), 1, boxes)
        print('notice:', boxes[0][2])
        self.assertIn('USB Headset', boxes[0][2])
        mic, computer = self.levels(first, 'microphone gone')
        self.assertLessEqual(abs(computer - COMPUTER_DB), 1, 'the computer goes on alone')
        self.assertLess(mic, SILENT_DB, 'no stand-in for the microphone')
        # Told once: the next recording says nothing more.
        self.record(w)
        self.assertEqual(len(desk.message_boxes()), 1)
        desk.post(boxes[0][0], desk.WM_CLOSE)
        self.assertEqual(wp.read_setting('SoundSource'), 'USB Headset', 'the choice is kept for its return')

    def test_a_device_taken_out_during_a_recording(self):
        # The microphone chosen by name: a stream of the default device would be moved by the
        # sound server to the next default source instead of ending.
        wp.write_setting('SoundPair', 'REG_DWORD', 1)
        wp.write_setting('SoundSource', 'REG_SZ', MIC_NAME)
        wp.write_setting('SoundLoopback', 'REG_SZ', COMPUTER_NAME)
        w = self.start()

        def take_out():
            time.sleep(6)
            self.sources.remove(MIC)

        path = self.record(w, 16.0, take_out)
        boxes = rig.wait_for(desk.message_boxes, 5)
        self.assertEqual(len(boxes), 1, boxes)
        print('notice:', boxes[0][2])
        self.assertIn(MIC_NAME, boxes[0][2])
        info = media.ffprobe(path)
        self.assertTrue(info, 'ffprobe reads the file')
        video = next(s for s in info['streams'] if s['codec_type'] == 'video')
        left, _ = media.decoded_sound(path)
        sound = len(left) / media.RATE
        print(f"picture {video.get('duration')} s, sound {sound:.3f} s")
        self.assertLess(abs(float(video['duration']) - sound), 0.1, 'sound to the end of the picture')
        mic, computer = self.levels(path, 'before', at=2.0)
        self.assertLessEqual(abs(mic - MIC_DB), 1)
        self.assertLessEqual(abs(computer - COMPUTER_DB), 1)
        mic, computer = self.levels(path, 'after', at=sound - 2.0)
        self.assertLessEqual(abs(computer - COMPUTER_DB), 1, "the computer's sound to the end")
        self.assertLess(mic, SILENT_DB)
        desk.post(boxes[0][0], desk.WM_CLOSE)


if __name__ == '__main__':
    unittest.main(verbosity=2)
