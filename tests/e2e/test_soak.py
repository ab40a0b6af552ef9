"""A hundred short recordings in one run of the real program, as a user's script would make them:
remote start, about a second with a tone playing, remote stop, wait for the file to be finished.
Every file is checked with ffprobe and decoded by ffmpeg (both streams, sound as long as the
picture, a sane length); the program's handles and memory are read from outside after every ten
recordings and must stay flat. VANT_SOAK_CYCLES changes the count."""
import os
import sys
import time
import unittest

import desktop as desk
import media
import process_usage as usage
import program_report
import recorder as rec
import rig
import sound_player as play


sys.path.insert(0, os.path.join(rig.SOURCE_DIR, 'tests', 'wine'))

CYCLES = int(os.environ.get('VANT_SOAK_CYCLES', '100'))
SAMPLE_EVERY = 10
# Idle between recordings the program holds the same objects each time; Wine's own helpers
# (a timer queue, a thread's event) may come and go, hence a few.
HANDLE_TOLERANCE = 4
# One frame of the screen is 4 MB (1366x768 in 32 bits): a buffer kept per recording would
# show as 36 MB over the ninety recordings after the first ten; the allocator's caches and
# heap fragments are well below 8 MB.
MEMORY_TOLERANCE = 8 * usage.MB


class SoakTest(unittest.TestCase):
    def test_hundred_start_stop_cycles(self):
        player = play.Player(rig.rig_env(), play.tones(437, 1283, 0.25))
        self.addCleanup(player.stop)
        p, w = rec.start_parked(self)
        recorder = rec.Recorder(w)
        linux_pid = usage.unix_pid(p)
        self.assertIsNotNone(linux_pid, 'the Linux process of the program')
        samples = [('start', usage.sample(w.pid, linux_pid))]
        bad, lengths, delivered, firsts = [], [], [], []
        began = time.time()
        for cycle in range(1, CYCLES + 1):
            before = rec.desktop_recordings()
            self.assertTrue(recorder.start(), f'cycle {cycle}: remote start')
            time.sleep(1.0)
            self.assertTrue(recorder.stop(), f'cycle {cycle}: remote stop')
            self.assertTrue(recorder.wait_finished(), f'cycle {cycle}: the recording did not finish')
            made = rec.wait_new_recording(before)
            self.assertEqual(len(made), 1, f'cycle {cycle}: one new file ({made})')
            facts = media.check_file(made[0])
            problems = list(facts['problems'])
            if not problems and not 0.5 <= facts['picture'] <= 4.0:
                problems.append(f'picture of {facts["picture"]:.3f} s for a recording of about a second')
            if problems:
                bad.append((cycle, rec.keep(made[0], 'soak'), problems))
            else:
                lengths.append(facts['picture'])
                delivered.append(facts['delivered'])
                firsts.append(facts['first'])
                os.remove(made[0])
            if cycle % SAMPLE_EVERY == 0:
                rec.settle()
                self.assertEqual(desk.message_boxes(), [], f'cycle {cycle}: no message box')
                samples.append((f'cycle {cycle}', usage.sample(w.pid, linux_pid)))
                print(f'{cycle} cycles in {time.time() - began:.0f} s', flush=True)
        print(f'{CYCLES} cycles in {time.time() - began:.0f} s')
        print(usage.describe(samples))
        if lengths:
            print(f'pictures {min(lengths):.3f}..{max(lengths):.3f} s, frames delivered '
                  f'{100 * min(delivered):.1f}..{100 * max(delivered):.1f} %')
            # Positions before the first frame are the set-up (grabber proof, encoder) after the sound started.
            ordered = sorted(firsts)
            print(f'first frame at {ordered[0]:.3f} s, median {ordered[len(ordered) // 2]:.3f} s, '
                  f'{ordered[-1]:.3f} s at most (the first recording: {firsts[0]:.3f} s)')
        sounds = program_report.sound_reports()
        filled = [r['fill'] for r in sounds if r['fill'] > 0]
        late = [r['late'] for r in sounds]
        print(f'{len(filled)} of {len(sounds)} tracks completed with silence at the end'
              + (f', {1000 * max(filled) / 44100:.0f} ms at most' if filled else '')
              + (f'; a buffer\'s sound came {1000 * max(late) / 44100:.0f} ms late at most' if late else ''))
        gapped = [r['gap_silence'] for r in sounds if r['gaps'] > 0]
        print(f'{len(gapped)} of {len(sounds)} tracks with silence where a device stalled'
              + (f', {1000 * max(gapped) / 44100:.0f} ms at most' if gapped else ''))
        for cycle, name, problems in bad:
            print(f'cycle {cycle} ({name}): {"; ".join(problems)}')
        self.assertEqual(bad, [], 'every file is a complete recording')
        self.assertIsNone(player.failed)

        # The first recording loads the codec, the sound device and the capture; flat from then on.
        steady = samples[1:]
        for key, tolerance in (('handles', HANDLE_TOLERANCE), ('workingset', MEMORY_TOLERANCE),
                               ('private', MEMORY_TOLERANCE)):
            rise, slope = usage.growth(steady, key)
            print(f'{key}: largest rise {rise} over the sample after {SAMPLE_EVERY} cycles, '
                  f'slope {slope / SAMPLE_EVERY:.1f} per cycle')
            self.assertLessEqual(rise, tolerance, f'{key} grows over the cycles')


if __name__ == '__main__':
    unittest.main(verbosity=2)
