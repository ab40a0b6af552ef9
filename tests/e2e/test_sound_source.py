"""The sound source in the system menu, with the real program under Wine and a sound server of
the test's own: one tone pair stands for the microphone (the default source), another is the
computer's own sound (a sink's monitor). Recordings from the default device, from the chosen
monitor, and after a restart from the remembered choice each hold their own tones and none of the
other's; a remembered device that is gone falls back to the default device and is told once."""
import math
import types
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import sound_server
import wine_prefix as wp


AMPLITUDE = 0.5
LEVEL_DB = 20 * math.log10(AMPLITUDE)
# Not multiples of 100 Hz, and apart from each other by far more than the measure's error.
MIC_HZ = (437, 1283)
SPEAKERS_HZ = (733, 1877)


class SoundSourceTest(unittest.TestCase):
    def setUp(self):
        wp.forget_settings()
        self.addCleanup(wp.forget_settings)
        self.server = sound_server.two_source_server()
        self.addCleanup(self.server.close)
        self.server.play('vmic', *MIC_HZ, AMPLITUDE)
        self.server.play('vspeakers', *SPEAKERS_HZ, AMPLITUDE)
        self.sound = types.SimpleNamespace(pulse_server=self.server.env['PULSE_SERVER'],
                                           client_config=self.server.env['PULSE_CLIENTCONFIG'])

    def start(self):
        p, w = rec.start_parked(self, self.sound)
        self.program = p
        return p, w

    def restart(self):
        rec.close_program(self.program)
        self.assertEqual(self.program.process.returncode, 0)
        return self.start()

    def assert_tones(self, path, name, own, other):
        left, right = media.decoded_sound(path)
        self.assertGreater(len(left), 2 * media.RATE, f'{name}: seconds of sound')
        begin, end = media.RATE // 2, len(left) - media.RATE // 2
        for channel, x, own_hz, other_hz in (('left', left, own[0], other[0]), ('right', right, own[1], other[1])):
            hz = media.crossings_frequency(x, begin, end)
            level = media.goertzel_level_db(x, begin, end, own_hz)
            leak = media.goertzel_level_db(x, begin, end, other_hz)
            print(f'{name} {channel}: {hz:.2f} Hz, {level:.2f} dB, the other source\'s tone {leak:.1f} dB')
            self.assertLessEqual(abs(hz - own_hz), 2, f'{name} {channel}')
            # The level is measured at the played frequency over three seconds: a tone moved by a
            # few hundredths of a percent would lose decibels here, so this also says the sound
            # came through unresampled.
            self.assertLessEqual(abs(level - LEVEL_DB), 1, f'{name} {channel}')
            self.assertLess(leak, level - 40, f'{name} {channel}')

    def record(self, w, name):
        return rec.record_with_hot_keys(self, self.program, w, 4.0)

    def test_default_chosen_and_remembered_sources(self):
        devices = rec.wave_in_devices(self.sound)
        print('wave-in devices', devices)
        speakers = next(i for i, n in devices.items() if n == sound_server.SPEAKERS_SOURCE)
        mic = next(i for i, n in devices.items() if n == sound_server.MIC_SOURCE)
        p, w = self.start()

        self.assert_tones(self.record(w, 'default'), 'default device', MIC_HZ, SPEAKERS_HZ)
        self.assertIsNone(wp.read_setting('SoundSource'), 'nothing remembered before a choice')

        desk.post(w, desk.WM_SYSCOMMAND, rec.menu_sound_device(speakers), 0)
        self.assertEqual(rig.wait_for(lambda: wp.read_setting('SoundSource'), 5), sound_server.SPEAKERS_SOURCE)
        self.assert_tones(self.record(w, 'computer sound'), 'computer sound', SPEAKERS_HZ, MIC_HZ)

        p, w = self.restart()
        self.assert_tones(self.record(w, 'remembered'), 'remembered after a restart', SPEAKERS_HZ, MIC_HZ)

        desk.post(w, desk.WM_SYSCOMMAND, rec.menu_sound_device(mic), 0)
        self.assertEqual(rig.wait_for(lambda: wp.read_setting('SoundSource') == sound_server.MIC_SOURCE, 5), True)
        self.assert_tones(self.record(w, 'chosen microphone'), 'chosen microphone', MIC_HZ, SPEAKERS_HZ)
        desk.post(w, desk.WM_SYSCOMMAND, rec.MENU_SOUND_DEFAULT, 0)
        self.assertEqual(rig.wait_for(lambda: wp.read_setting('SoundSource') == '', 5), True, 'the default again')
        self.assertEqual(desk.message_boxes(), [])

    def test_a_remembered_device_that_is_gone(self):
        wp.write_setting('SoundSource', 'REG_SZ', 'Monitor of Unplugged')
        p, w = self.start()
        first = self.record(w, 'gone 1')
        boxes = rig.wait_for(desk.message_boxes, 5)
        self.assertEqual(len(boxes), 1, boxes)
        print('notice:', boxes[0][2])
        self.assertIn('Monitor of Unplugged', boxes[0][2])
        self.assert_tones(first, 'gone device, first recording', MIC_HZ, SPEAKERS_HZ)
        # Told once: a second recording says nothing more, also while the first notice is open.
        second = self.record(w, 'gone 2')
        self.assertEqual(len(desk.message_boxes()), 1)
        self.assert_tones(second, 'gone device, second recording', MIC_HZ, SPEAKERS_HZ)
        desk.post(boxes[0][0], desk.WM_CLOSE)
        self.assertEqual(wp.read_setting('SoundSource'), 'Monitor of Unplugged', 'the choice is kept for its return')


if __name__ == '__main__':
    unittest.main(verbosity=2)
