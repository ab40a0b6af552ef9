"""One long recording of the real program with sound (VANT_LONG_MINUTES, 10 minutes in the default suite):
a 437 Hz tone in the left channel the whole time, and every minute a marker: the screen flashes
white (the sound_flasher window) while a short beep plays in the right channel at the same
instant. The file is checked with ffprobe and decoded by ffmpeg: both streams, sound as long as
the picture within a frame, the frames delivered, the tone still there at the end, each beep
within a frame of its flash, the last one included; handles and memory read from outside every
minute stay flat."""
import array
import math
import os
import subprocess
import sys
import threading
import time
import unittest
import warnings

import desktop as desk
import media
import process_usage as usage
import program_report
import recorder as rec
import rig
import scene as sc
import sound_player as play


sys.path.insert(0, os.path.join(rig.SOURCE_DIR, 'tests', 'wine'))

with warnings.catch_warnings():
    warnings.simplefilter('ignore', DeprecationWarning)
    import audioop  # C-speed level measures over half an hour of sound

# The length CTest's time limit was made for (tests/e2e/soak.cmake), unless one is asked for here.
MINUTES = float(os.environ.get('VANT_LONG_MINUTES') or os.environ.get('VANT_LONG_CONFIGURED_MINUTES') or '10')
SECONDS = MINUTES * 60
# What the run takes at most, as the CMake file reckons it: a quarter of the length for the checks.
NEEDED_SECONDS = SECONDS * 1.25 + 300
DECODE_LIMIT = 300 + SECONDS
TONE_HZ, TONE_AMPLITUDE = 437, 0.25
FLASH_RECT = (0, 0, 800, 500)  # above the parked control window (900, 560)
# The recording index grows by some 16 bytes a chunk (about 2 MB in half an hour, doubled at worst
# while a vector grows); a leak of 300 bytes a frame would pass 8 MB in that time. Single samples
# may catch a moment's buffers (7 MB seen once in half an hour), so the rise is the one that lasts.
MEMORY_TOLERANCE = 8 * usage.MB
HANDLE_TOLERANCE = 4


def marker_offsets(seconds):
    """Seconds after the start: every minute from 10 s on, and one shortly before the end."""
    offsets = [10.0 + 60 * k for k in range(int((seconds - 20) // 60) + 1) if 10.0 + 60 * k < seconds - 15]
    offsets.append(seconds - 8.0)
    return offsets


class ToneAndBeeps:
    """Left: a steady tone. Right: silence with a beep at each marker instant (placed by sig.Clicks)."""

    def __init__(self, instants):
        self.beeps = play.Clicks(instants)
        self.tone = play.tones(TONE_HZ, 0, TONE_AMPLITUDE)

    def __call__(self, first, frames, t_first):
        out = array.array('h', self.tone(first, frames, t_first))
        beeps = array.array('h', self.beeps(first, frames, t_first))
        out[1::2] = beeps[1::2]
        return out.tobytes()


def flash_frames(path):
    """Times of the first frame of each flash: frames of the flashed area brighter than mid-grey
    after one that is not (written frames only; their times from the packets' positions)."""
    times = [float(t.split(',')[0]) for t in subprocess.run(
        ['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=dts_time,size', '-of',
         'csv=p=0', path], capture_output=True, text=True, timeout=DECODE_LIMIT).stdout.split()
             if t.split(',')[-1].isdigit() and int(t.split(',')[-1]) > 0]
    x, y, w, h = FLASH_RECT
    # The decoder's own time base: ffmpeg's guess of the rate from the first frames is too coarse
    # when the screen stood still there (frames stored empty are not packets).
    r = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v:0', '-fps_mode', 'passthrough',
                        '-enc_time_base', '-1', '-vf',
                        f'crop={w}:{h}:{x}:{y},scale=16:10', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
                       capture_output=True, timeout=DECODE_LIMIT)
    frames = [r.stdout[i:i + 160] for i in range(0, len(r.stdout) - 159, 160)]
    bright = [sum(f) / 160 > 128 for f in frames]
    starts = [times[i] for i in range(min(len(bright), len(times))) if bright[i] and (i == 0 or not bright[i - 1])]
    return starts, len(frames), len(times), r.stderr.decode(errors='replace').strip()


class SoundPass:
    """One streaming pass over the decoded sound: its length, the left tone's level in 10 ms blocks,
    the last seconds of the left channel, and the right channel around the given instants."""

    def __init__(self, path, windows, half_window=0.4, tail_seconds=5):
        block = media.RATE // 100 * 4
        self.samples = 0
        self.quiet_blocks = []  # (time, level) of blocks where the tone is missing
        self.right = {t: array.array('h') for t in windows}
        ranges = {t: (int((t - half_window) * media.RATE), int((t + half_window) * media.RATE)) for t in windows}
        tail = []
        expected = TONE_AMPLITUDE * 32767 / 2 ** 0.5
        p = rig.spawn(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a:0', '-f', 's16le', '-acodec', 'pcm_s16le',
                       '-'], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The decode has an end: ended at the time limit, its output ends and the pass with it.
        limit = threading.Timer(DECODE_LIMIT, p.kill)
        limit.start()
        pending = b''
        while chunk := p.stdout.read(media.RATE * 4):
            pending += chunk
            usable = len(pending) // block * block
            data, pending = pending[:usable], pending[usable:]
            first = self.samples
            for at in range(0, len(data), block):
                level = audioop.rms(audioop.tomono(data[at:at + block], 2, 1, 0), 2)
                if level < expected / 2:
                    self.quiet_blocks.append(((first + at // 4) / media.RATE, level))
            count = len(data) // 4
            for t, (begin, end) in ranges.items():
                if begin < first + count and end > first:
                    part = array.array('h', data[max(begin - first, 0) * 4:max(min(end - first, count), 0) * 4])
                    self.right[t].extend(part[1::2])
            tail.append(data)
            while sum(len(d) for d in tail) > (tail_seconds + 1) * media.RATE * 4:
                tail.pop(0)
            self.samples += count
        self.errors = p.stderr.read().decode(errors='replace').strip()
        limit.cancel()
        if p.wait(timeout=60) != 0 and not self.errors:
            self.errors = f'ffmpeg ended with {p.returncode}'
        rig.end(p)
        samples = array.array('h', b''.join(tail)[-tail_seconds * media.RATE * 4:])
        self.tail_left = [x / 32768.0 for x in samples[0::2]]
        self.starts = {t: begin for t, (begin, _) in ranges.items()}

    def beep_near(self, t):
        """The time of the beep onset nearest to t, or None."""
        x = [v / 32768.0 for v in self.right.get(t, [])]
        found = [(self.starts[t] + n) / media.RATE for n in media.onsets(x, 0.2)]
        return min(found, key=lambda b: abs(b - t)) if found else None


class LongRecordingTest(unittest.TestCase):
    def test_long_recording_keeps_sound_and_picture_together(self):
        limit = os.environ.get('VANT_LONG_LIMIT_SECONDS')
        if limit and NEEDED_SECONDS > float(limit):
            self.fail(f'a recording of {MINUTES:g} minutes does not fit the time limit of {limit} s, made for '
                      f'{os.environ.get("VANT_LONG_CONFIGURED_MINUTES")} minutes: configure the build with '
                      f'-DVANT_LONG_MINUTES={MINUTES:g} (see the README)')
        env = rig.rig_env()
        p, w = rec.start_parked(self)
        recorder = rec.Recorder(w)
        linux_pid = usage.unix_pid(p)
        self.assertIsNotNone(linux_pid, 'the Linux process of the program')
        t0 = time.monotonic() + 3.0
        offsets = marker_offsets(SECONDS)
        instants = [t0 + o for o in offsets]
        flasher = sc.Flasher(self, FLASH_RECT, instants, env)
        signal = ToneAndBeeps(instants)
        player = play.Player(env, signal, buffer_ms=60)
        self.addCleanup(player.stop)
        while time.monotonic() < t0:
            time.sleep(0.01)

        before = rec.desktop_recordings()
        self.assertTrue(recorder.start(), 'remote start')
        samples = []
        next_sample, x = t0 + 40, 0
        while time.monotonic() < t0 + SECONDS:
            # The pointer wanders over the right of the screen: some motion for the encoder all along.
            x = (x + 53) % 400
            rig.xdotool('mousemove', 850 + x, 100 + x // 2)
            if time.monotonic() >= next_sample:
                minute = (next_sample - t0 + 20) / 60
                samples.append((f'{minute:.0f} min', usage.sample(w.pid, linux_pid)))
                print(usage.describe(samples[-1:]), flush=True)
                next_sample += 60
            time.sleep(max(0.0, min(1.0, t0 + SECONDS - time.monotonic())))
        self.assertTrue(recorder.stop(), 'remote stop')
        self.assertTrue(recorder.wait_finished(timeout=120), 'the recording did not finish')
        # On a loaded machine the flasher's drawing reaches the screen some milliseconds after
        # its instant: a flash due just before a frame's grab then shows in the next frame.
        late = flasher.lateness(len(offsets))
        desk.post(flasher.window, desk.WM_CLOSE)
        rec.settle()
        samples.append(('finished', usage.sample(w.pid, linux_pid)))
        made = rec.wait_new_recording(before)
        self.assertEqual(len(made), 1, f'one new file ({made})')
        path = made[0]
        self.assertEqual(desk.message_boxes(), [], 'no message during or after the recording')
        self.assertIsNone(player.failed)
        self.assertEqual(len(signal.beeps.placed), len(offsets), 'every beep was played')

        info = media.ffprobe(path)
        self.assertTrue(info, 'ffprobe reads the file')
        kinds = sorted((x['codec_type'], x['codec_name']) for x in info['streams'])
        self.assertEqual(kinds, [('audio', 'mp3'), ('video', 'h264')])
        video = next(x for x in info['streams'] if x['codec_type'] == 'video')
        positions = int(video['nb_frames'])
        picture = positions / media.FPS
        flashes, decoded, written, video_errors = flash_frames(path)
        sound = SoundPass(path, flashes)
        size = os.path.getsize(path)
        print(f'file {size / usage.MB:.1f} MB ({size / usage.MB / (picture / 60):.1f} MB a minute); '
              f'picture {picture:.3f} s ({positions} positions, {written} written, {decoded} decoded), '
              f'sound {sound.samples / media.RATE:.3f} s')
        quiet = sound.quiet_blocks
        print(f'tone missing in {len(quiet)} blocks of 10 ms' +
              (': at ' + ', '.join(f'{t:.2f} s' for t, _ in quiet[:20]) if quiet else ''))
        # The last half second is left out: the track's final samples fade into the encoder's tail.
        tail = (0, len(sound.tail_left) - media.RATE // 2)
        f = media.crossings_frequency(sound.tail_left, *tail)
        level = media.rms_db(sound.tail_left, *tail) + 3.01  # a sine's peak is 3 dB over its RMS
        print(f'tone in the last seconds: {f:.2f} Hz at {level:.2f} dB')
        offsets_ms = []
        for frame, lag in zip(flashes, late):
            beep = sound.beep_near(frame)
            offsets_ms.append(None if beep is None else 1000 * (beep - frame))
            print(f'flash frame at {frame:9.3f} s, beep ' +
                  ('missing' if beep is None else f'at {beep:9.3f} s: {1000 * (beep - frame):+6.1f} ms') +
                  f' (flash on the screen {1000 * lag:.1f} ms late)')
        print(usage.describe(samples))

        self.assertEqual(video_errors, '', 'the picture decodes without errors')
        self.assertEqual(sound.errors, '', 'the sound decodes without errors')
        self.assertEqual(decoded, written, 'every written frame decodes')
        self.assertGreater(picture, SECONDS - 5, 'the picture lasts the recording')
        self.assertLess(abs(sound.samples / media.RATE - picture), media.FRAME, 'sound as long as the picture')
        # Frames stored empty because nothing had changed are delivered too.
        self.assertGreaterEqual((written + program_report.unchanged_frames(path)) / positions, 0.9, 'frames delivered')
        self.assertLessEqual(abs(f - TONE_HZ), 2, 'the tone at the end')
        self.assertLessEqual(abs(level - 20 * math.log10(TONE_AMPLITUDE)), 1.5, 'the tone level')
        self.assertEqual(len(flashes), len(offsets), 'every flash is in the picture')
        for frame, offset, lag in zip(flashes, offsets_ms, late):
            self.assertIsNotNone(offset, f'the beep of the flash at {frame:.3f} s')
            # The flash shows within a frame after it reached the screen; the rig's sink hands
            # the beep on some milliseconds early.
            self.assertTrue(-media.FRAME < -offset / 1000 - lag < media.FRAME + play.MONITOR_EARLY,
                            f'sound and picture in step at {frame:.3f} s (flash {1000 * lag:.1f} ms late)')

        # Flat while recording; once finished the codec and buffers are let go.
        during = [x for x in samples if x[0] != 'finished'] or samples
        for key, tolerance in (('handles', HANDLE_TOLERANCE), ('workingset', MEMORY_TOLERANCE),
                               ('private', MEMORY_TOLERANCE)):
            rise, slope = usage.growth(during, key, lasting=True)
            peak = max(x[key] for _, x in during) - during[0][1][key]
            print(f'{key}: lasting rise {rise}, highest sample {peak} over the first, slope {slope:.0f} a minute')
            self.assertLessEqual(rise, tolerance, f'{key} grows during the recording')
        if not os.environ.get('VANT_KEEP'):
            os.remove(path)


if __name__ == '__main__':
    unittest.main(verbosity=2)
