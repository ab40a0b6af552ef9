"""Every kind of recording through readers we did not write (tests/support/players.py): a
demo-like one, 30 s with sound, 8 and 25 frames a second, two pauses, a still screen, no sound,
and the 30 s one written anew with a 2 MiB RIFF limit so that it has several RIFFs. The table is
printed whole, then every cell must be 'ok' or '-'."""

import os
import subprocess
import tempfile
import time
import unittest

import desktop as desk
import players
import recorder as r
import rig
import scene as sc

IDC_FRAME_RATE = 1008
VK_UP, VK_DOWN = 0x26, 0x28
RIFF_LIMIT = 2 << 20
SHORT = 6.0


class Tone:
    """A two-tone sound into the rig's microphone while it lives."""

    def __init__(self, seconds):
        self.process = subprocess.Popen(
            'sox -q -n -t raw -r 44100 -e signed -b 16 -c 2 - synth %d sine 440 sine 660 gain -12 '
            '| pacat --raw --rate=44100 --channels=2 --format=s16le -d vsink' % (seconds + 3),
            shell=True, env=rig.rig_env(), stderr=subprocess.DEVNULL, start_new_session=True)

    def close(self):
        try:
            os.killpg(self.process.pid, 15)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=10)


class PlayersTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='vant-players-')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.work], timeout=30)

    def record(self, name, seconds, sound=True, keys=(), moving=True, pauses=0):
        """One recording made by the real program; returns its Recording."""
        fps = {(): 15, (VK_UP,): 8, (VK_DOWN,): 25}[tuple(keys)]
        p, w = r.start_parked(self)
        if not sound and desk.check_state(w, r.IDC_RECORD_SOUND) == 1:
            desk.wininfo('click', hex(w.handle), r.IDC_RECORD_SOUND)
        self.assertTrue(rig.wait_for(lambda: desk.check_state(w, r.IDC_RECORD_SOUND) == (1 if sound else 0), 5))
        rates = desk.item(w, IDC_FRAME_RATE)
        for key in keys:
            desk.post(rates.handle, desk.WM_KEYDOWN, key, 1)
            desk.post(rates.handle, desk.WM_KEYUP, key, 0xC0000001)
        self.scene.command('animate' if moving else 'show 3')
        tone = Tone(seconds + 2 * pauses) if sound else None

        def during():
            # Pauses at thirds of the recording, a second each, through the pause hot key.
            for k in range(pauses):
                time.sleep(seconds / (pauses + 1))
                r.hot_key(w, 'hotkeyqorvam3')
                time.sleep(1.0)
                r.hot_key(w, 'hotkeyqorvam3')
            if moving:
                rig.xdotool('mousemove', 400, 300)

        try:
            path = r.record_with_hot_keys(self, p, w, seconds + pauses * 1.0, during if pauses or moving else None)
        finally:
            if tone:
                tone.close()
        self.assertEqual(p.close(), 0)
        kept = os.path.join(self.work, name + '.avi')
        os.replace(path, kept)
        return players.Recording(name, kept, fps, sound)

    def rewrite(self, recording, name):
        out = os.path.join(self.work, name + '.avi')
        done = subprocess.run([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'avi_rewrite_tool.exe'),
                               rig.z_path(recording.path), rig.z_path(out), str(RIFF_LIMIT)], env=rig.rig_env(),
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        riffs = int(done.stdout.split('riffs=')[1].split()[0])
        print(f'{name}: {riffs} RIFFs')
        self.assertGreaterEqual(riffs, 2, 'the rewritten file has several RIFFs')
        return players.Recording(name, out, recording.fps, recording.sound)

    def test_every_kind_of_recording_reads_in_every_reader(self):
        self.scene = sc.MovingScene(20, 300)
        self.addCleanup(self.scene.close)
        self.assertEqual(self.scene.answer(60), 'ready')
        made = [
            self.record('demo-like', SHORT),
            self.record('30 s with sound', 30.0),
            self.record('8 fps', SHORT, keys=(VK_UP,)),
            self.record('25 fps', SHORT, keys=(VK_DOWN,)),
            self.record('two pauses', SHORT, pauses=2),
            self.record('still screen', SHORT, moving=False),
            self.record('no sound', SHORT, sound=False),
        ]
        made.append(self.rewrite(made[1], '2 MiB RIFFs'))
        rows = players.table(made, rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'avifile_reader.exe'), rig.rig_env())
        print(players.render(rows))
        self.assertEqual(players.failures(rows), [])


if __name__ == '__main__':
    unittest.main(verbosity=2)
