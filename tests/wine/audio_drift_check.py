#!/usr/bin/env python3
"""A sound card whose clock runs fast or slow (drifting_source.py: a pipe source paced at
44100 x (1 + d) frames per second of the raw monotonic clock), with the real wave-in device,
LAME and AVI service under Wine:
  rate    proves the simulation: audio_rate_tool reads the device's position against
          timeGetTime for half a minute after the first 10 s (the other Wine process starting
          costs the device a period) at d = +0.3% and -0.3%, and its rate is fitted to the
          highest excess of each second (the readings least held up);
  drift   recordings with audio_recording_tool at d = +0.3%, -0.3% and 0 (at once, each with a
          server of its own): a tone on the left channel (its frequency on the wall clock), beeps
          on the right at the instants of the picture's flashes from the start to the end. In the
          file: each beep within a frame of its flash frame and where it was played, the same
          from first to last; sound and picture end together; the tone's pitch is the played one;
          no sample-to-sample jump beyond the tone's own and no dropout; at d = 0 the sound thread
          finds no drift and leaves the sound as it came. 70 s each: the drift is found about
          7 s in and the 20 ms it moved the sound by then is steered back at 0.03% over the next
          minute, so the beeps at 3 s, 30 s, 60 s and 67 s see it before, while and after. Five
          pauses (22 s in all) from 12 s on, a flash and beep 3 s after each resume: the pauses are
          cut on the picture's clock, so each beep stays with its flash and no lag adds up.
Usage: audio_drift_check.py BUILD_DIR [rate|drift ...] [seconds=N]"""

import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import checklist  # noqa: E402
import drifting_source  # noqa: E402
import media  # noqa: E402
import recording_tool  # noqa: E402
import rig  # noqa: E402
import sound_player as play  # noqa: E402


check = checklist.check
DRIFTS = (0.003, -0.003, 0.0)
TONE_HZ = 1237.0  # not a multiple of 100 Hz, so a 10 ms gap shows
TONE_AMPLITUDE = 0.4
# Pitch within 0.05% of the tone played.
PITCH_TOLERANCE = 0.0005
# From first beep to last, each lands this close to where the first did, against where it was
# played. The drift is found about 7 s in; until then the sound follows the card (0.3% of 7 s is
# 21 ms) and is then steered back at 0.03%.
DRIFT_TOLERANCE = 0.020
RECORDING_SECONDS = 70
# A dropout: a stretch of 1 ms (44 samples) without the tone.
DROPOUT_SAMPLES = 44
# Pauses of the recording, ms after the sound's start: once the drift is found, long enough that
# a cut off the picture's clock (0.3% of 22 s is 66 ms) would put the last beeps a frame out.
PAUSES = ((12000, 17000), (23000, 28000), (35000, 39000), (45000, 49000), (55000, 59000))
# Around each join of the track the tone jumps from the pause's phase to the resume's: left out
# of the smoothness checks (the simulated card's latency is within 30 ms).
JOIN_MARGIN = 0.080
# What each pause's join may add to the spread of the beeps: the moment a pause takes effect is
# its message's, a few ms after the instant the tool meant (seen 23-28 ms over five pauses).
JOIN_SLACK = 0.004


class ToneAndBeeps:
    """Left: a sine of TONE_HZ on the wall clock (frame n of the pipe enters at n / rate s);
    right: the beeps of a Clicks object, once the instants are known. The tone is made before
    the recording, so that the paced writer has nothing to compute while it runs."""

    def __init__(self, rate, seconds):
        self.clicks = None
        self.lock = threading.Lock()
        scale = TONE_AMPLITUDE * 32767
        step = 2 * math.pi * TONE_HZ / rate
        self.tone = array.array("h", (int(round(scale * math.sin(step * n))) for n in range(int(rate * seconds))))

    def __call__(self, first, frames, t_first):
        with self.lock:
            clicks = self.clicks
        out = array.array("h", bytes(frames * 4))
        at = first % (len(self.tone) - frames)
        out[0::2] = self.tone[at:at + frames]
        if clicks:
            out[1::2] = array.array("h", clicks(first, frames, t_first))[1::2]
        return out.tobytes()


def envelope_rate(positions, skip_ms):
    """Samples per second of timeGetTime from (ms, position) readings: one slope through the
    highest excess (position - 44.1 ms) of each second after skip_ms, the readings least held up,
    with a level of its own after each jump of over 7 ms (a period the device lost on a loaded
    machine is no part of the card's rate). Returns the rate, the seconds spanned and the jumps."""
    blocks = {}
    for ms, position in positions:
        if ms >= skip_ms:
            excess = position - 44.1 * ms
            key = int(ms // 1000)
            if key not in blocks or excess > blocks[key][1]:
                blocks[key] = (ms / 1000.0, excess)
    points = [blocks[k] for k in sorted(blocks)]
    if len(points) < 5:
        return 0.0, 0.0, 0
    steps = sorted((b[1] - a[1]) / (b[0] - a[0]) for a, b in zip(points, points[1:]))
    rough = steps[len(steps) // 2]
    segments = [[points[0]]]
    for a, b in zip(points, points[1:]):
        if abs(b[1] - a[1] - rough * (b[0] - a[0])) > 7 * 44.1:
            segments.append([])
        segments[-1].append(b)
    stt = sty = 0.0
    for segment in segments:
        mt = sum(t for t, _ in segment) / len(segment)
        my = sum(y for _, y in segment) / len(segment)
        stt += sum((t - mt) ** 2 for t, _ in segment)
        sty += sum((t - mt) * (y - my) for t, y in segment)
    return media.RATE + sty / stt, points[-1][0] - points[0][0], len(segments) - 1


def run_rate(build, work, seconds=40, skip=10):
    tool = os.path.join(build, "audio_rate_tool.exe")
    sources, runs = [], []
    try:
        for d in (0.003, -0.003):
            source = drifting_source.DriftingSource(d, play.tones(437, 1283, 0.5))
            sources.append(source)
        time.sleep(1.0)
        for source in sources:
            runs.append(subprocess.Popen(["wine", tool, str(seconds), str(skip), "positions"], env=source.env,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))
        for source, run in zip(sources, runs):
            try:
                out, _ = run.communicate(timeout=seconds + 60)
            except subprocess.TimeoutExpired:
                run.kill()
                out, _ = run.communicate()
            positions = [tuple(map(int, line.split()[1:3])) for line in out.splitlines() if line.startswith("position")]
            first = [line.split() for line in out.splitlines() if line.startswith("delivery")][:1]
            expected = media.RATE * (1 + source.drift)
            measured, span, jumps = envelope_rate(positions, skip * 1000)
            with open(os.path.join(work, f"positions{source.drift:+}.txt"), "w") as kept:
                kept.write(out)
            print(f"     d = {source.drift:+.3%}: delivered {measured:.2f} samples per second of timeGetTime "
                  f"({measured / media.RATE:.5f} x 44100) over {span:.0f} s after the first {skip} s "
                  f"({jumps} jumps in the position left out); "
                  f"paced at {expected:.2f}; first buffer at {first[0][1] if first else '?'} ms")
            check(abs(measured / expected - 1) < 1e-4,
                  f"rate at d = {source.drift:+.3%}: {measured:.2f} delivered for {expected:.2f} paced")
            check(source.failed is None, f"rate at d = {source.drift:+.3%}: the writer kept pace ({source.failed})")
    finally:
        for run in runs:
            if run.poll() is None:
                run.kill()
        for source in sources:
            source.stop()


def flash_instants(seconds, pauses=()):
    """ms after the sound's start: near the start, every 30 s, 3 s after each resume, and shortly
    before the end; none within half a second of a pause."""
    wanted = [3033] + [s * 1000 + 33 for s in range(30, seconds - 5, 30)] + [to + 3033 for _, to in pauses]
    wanted.append((seconds - 3) * 1000 + 33)
    return sorted(f for f in set(wanted) if all(f < a - 500 or f > b + 500 for a, b in pauses))


def recorded_ms(ms, pauses):
    """The recorded clock at `ms` after the start: the pauses before it taken out."""
    return ms - sum(min(max(ms - a, 0), b - a) for a, b in pauses)


class DriftRecording:
    def __init__(self, work, drift, seconds, pauses=()):
        self.drift = drift
        self.name = f"d = {drift:+.1%}"
        self.seconds = seconds
        self.work = work
        self.pauses = pauses
        self.flashes = flash_instants(seconds, pauses)
        self.path = os.path.join(work, f"drift{drift:+}.avi")
        self.signal = ToneAndBeeps(media.RATE * (1 + drift), seconds + 30)
        self.source = None
        self.tool = None
        self.start = None
        self.device = None
        self.rc = None

    def launch(self, build, at):
        # Every signal is made before the first writer runs: making one holds the interpreter,
        # and a writer held up delivers its card's sound late and then in a burst.
        self.source = drifting_source.DriftingSource(self.drift, self.signal)
        time.sleep(0.5)
        self.tool = recording_tool.Tool(os.path.join(build, "audio_recording_tool.exe"), self.source.env,
                                        rig.z_path(self.path), str(self.seconds),
                                        "flash=" + ",".join(map(str, self.flashes)), f"fps={media.FPS}", f"at={at}",
                                        *(["pause=" + ",".join(f"{a}-{b}" for a, b in self.pauses)]
                                          if self.pauses else []),
                                        direct=True)

    def begin(self):
        self.start = self.tool.next_line("start")
        if self.start:
            origin = int(self.start[2]) / 1000.0  # timeGetTime follows the raw monotonic clock
            clicks = play.Clicks([origin + f / 1000.0 for f in self.flashes])
            with self.signal.lock:
                self.signal.clicks = clicks
            self.clicks, self.origin = clicks, origin

    def end(self):
        self.device = self.tool.next_line("device", timeout=self.seconds + 90)
        self.rc = self.tool.wait(timeout=60)
        self.source.stop()

    def verify(self):
        name = self.name
        check(self.start is not None and self.rc == 0, f"{name}: recorded (exit {self.rc})")
        check(self.source.failed is None, f"{name}: the card's writer kept pace ({self.source.failed})")
        if not self.device:
            check(False, f"{name}: the sound thread's report")
            return None
        print("     " + " ".join(self.device))
        ratio, estimate, engaged = float(self.device[11]), float(self.device[13]), int(self.device[15])
        jumps = int(self.device[17]) if len(self.device) > 19 else 0
        lost = int(self.device[19]) if len(self.device) > 19 else 0
        print(f"     {name}: the sound thread estimated d = {estimate:+.5%}, resampled at {ratio:.6f} "
              f"(engaged {engaged}); jumps in the device's position {jumps}, {lost} samples made up")
        if self.drift == 0:
            check(engaged == 0 and ratio == 1.0, f"{name}: no drift found, the sound left as it came")
        else:
            check(engaged == 1 and abs(ratio - (1 + self.drift)) < 1e-4,
                  f"{name}: drift found and followed ({ratio:.6f} for {1 + self.drift:.6f})")
        info = media.check_format(self.path, name)
        if info is None:
            return None
        left, right = media.decoded_sound(self.path)
        results = {"name": name, "estimate": estimate, "engaged": engaged, "jumps": jumps}
        # Beeps against flash frames and against where they were played.
        heard = [n / media.RATE for n in media.onsets(right, 0.2)]
        frames, matched = media.picture_frames(self.path)
        flash_frames = [t for i, (t, mean) in enumerate(frames) if mean > 128 and (i == 0 or frames[i - 1][1] <= 128)]
        check(len(flash_frames) == len(self.flashes) and len(self.clicks.placed) == len(self.flashes),
              f"{name}: {len(flash_frames)} flashes, {len(self.clicks.placed)} beeps played of {len(self.flashes)}")
        offsets = []
        for placed, frame in zip(self.clicks.placed, flash_frames):
            # Where it belongs in the track: on the recorded clock.
            played = recorded_ms(1000 * (placed - self.origin), self.pauses) / 1000
            click = min(heard, key=lambda t: abs(t - played)) if heard else -1.0
            offsets.append((played, click, frame))
        if offsets:
            # The simulated card's own path (the pipe and the server's buffers) delays every beep
            # by one constant amount, within 10 ms here; the first beep measures it.
            latency = offsets[0][1] - offsets[0][0]
            print(f"     {name}: the simulated card's latency, from the first beep: {1000 * latency:.1f} ms")
            check(abs(latency) < 0.030, f"{name}: the first beep lands {1000 * latency:+.1f} ms from where it was played")
            apart = []
            for played, click, frame in offsets:
                apart.append(click - latency - frame)
                print(f"     {name}: beep played at {played:8.3f} s lands {1000 * (click - played - latency):+6.1f} ms "
                      f"from there, {1000 * apart[-1]:+6.1f} ms from its flash frame")
            check(max(abs(a) for a in apart) < media.FRAME,
                  f"{name}: every beep within a frame of its flash (worst {1000 * max(apart, key=abs):+.1f} ms)")
            spread = max(c - p for p, c, _ in offsets) - min(c - p for p, c, _ in offsets)
            # Each join of a pause may move the later beeps by the few ms the pause's message took.
            allowed = DRIFT_TOLERANCE + JOIN_SLACK * len(self.pauses)
            check(spread < allowed,
                  f"{name}: beeps land the same from first to last (spread {1000 * spread:.1f} ms, "
                  f"allowed {1000 * allowed:.0f} ms)")
            results["spread"] = spread
            results["apart"] = max(apart, key=abs)
            results["beeps"] = [(played, click - played - latency, a) for (played, click, _), a in zip(offsets, apart)]
        sound = len(left) / media.RATE
        picture = media.picture_duration(info)
        check(abs(sound - picture) < media.FRAME, f"{name}: sound {sound:.3f} s, picture {picture:.3f} s")
        results["end"] = sound - picture
        results["sound"], results["picture"] = sound, picture
        # Pitch, over the whole track and over each ten seconds once the drift is known.
        begin, finish = media.RATE // 2, len(left) - media.RATE // 2
        f = media.crossings_frequency(left, begin, finish)
        windows = [media.crossings_frequency(left, k, k + 10 * media.RATE)
                   for k in range(10 * media.RATE, finish - 10 * media.RATE, 10 * media.RATE)]
        worst = max(windows, key=lambda w: abs(w - TONE_HZ)) if windows else f
        print(f"     {name}: tone in ten-second windows from 10 s: {' '.join(f'{w:.2f}' for w in windows)}")
        check(abs(f / TONE_HZ - 1) < PITCH_TOLERANCE and abs(worst / TONE_HZ - 1) < PITCH_TOLERANCE,
              f"{name}: tone {f:.3f} Hz over the track, worst ten seconds {worst:.3f} Hz (played {TONE_HZ} Hz)")
        results["pitch"] = f / TONE_HZ - 1
        results["pitch_worst"] = worst / TONE_HZ - 1
        # Smoothness: no step from one sample to the next beyond the tone's own (and the coding's
        # noise); no stretch of 1 ms without the tone.
        # The track's first and last moments hold the encoder's own start and end.
        own = 2 * TONE_AMPLITUDE * math.sin(math.pi * TONE_HZ / media.RATE)
        joins = [int(media.RATE * recorded_ms(a, self.pauses) / 1000) - media.RATE // 2 for a, _ in self.pauses]
        margin = int(JOIN_MARGIN * media.RATE)
        steady = left[media.RATE // 2: len(left) - media.RATE // 2]
        near_join = bytearray(len(steady))
        for j in joins:
            near_join[max(0, j - margin):max(0, j + margin)] = b"\x01" * (max(0, j + margin) - max(0, j - margin))
        near_join = near_join[:len(steady)]
        jump = max(abs(steady[k + 1] - steady[k]) for k in range(len(steady) - 1)
                   if not near_join[k] and not near_join[k + 1])
        check(jump < own * 1.05, f"{name}: largest step between samples {jump:.4f}, the tone's own {own:.4f}")
        results["jump"] = jump / own
        quiet, run = 0, 0
        for k, x in enumerate(steady):
            run = run + 1 if abs(x) < 0.05 * TONE_AMPLITUDE and not near_join[k] else 0
            quiet = max(quiet, run)
        # A sine of 1237 Hz spends about 2 samples near each zero crossing.
        check(quiet < DROPOUT_SAMPLES, f"{name}: longest stretch without the tone {quiet} samples "
              f"({1000 * quiet / media.RATE:.2f} ms)")
        results["quiet"] = quiet / media.RATE
        return results


def print_table(results, seconds):
    """The figures of each card in one table: beeps against where they were played (the first,
    the one nearest the middle, the last) and against their flash frames (the worst), the
    streams' lengths, the tone's pitch, the largest step and the longest stretch without the tone."""
    print(f"\n{'card':>10} {'beep at start/middle/end':>26} {'worst beep-flash':>17} {'spread':>7} "
          f"{'sound / picture':>18} {'pitch':>9} {'worst 10 s':>10} {'step':>7} {'dropout':>8} {'estimate':>10}")
    for r in results:
        if not r:
            continue
        beeps = r.get("beeps", [])
        if beeps:
            middle = min(beeps, key=lambda b: abs(b[0] - seconds / 2))
            marks = "/".join(f"{1000 * b[1]:+.1f}" for b in (beeps[0], middle, beeps[-1]))
        else:
            marks = "-"
        print(f"{r['name']:>10} {marks + ' ms':>26} {1000 * r.get('apart', 0):+14.1f} ms {1000 * r.get('spread', 0):4.1f} ms "
              f"{r['sound']:8.3f}/{r['picture']:.3f} s {100 * r['pitch']:+8.4f}% {100 * r['pitch_worst']:+9.4f}% "
              f"{r['jump']:5.3f}x {1000 * r['quiet']:5.2f} ms {100 * r['estimate']:+9.5f}%"
              f"{' (engaged)' if r['engaged'] else ''}{'; jumps %d' % r['jumps'] if r['jumps'] else ''}")
    print(f"({seconds} s each; beeps against where they were played, less the first's latency; step: the largest "
          f"between samples as a share of the tone's own; dropout: the longest stretch without the tone)")


def run_drift(build, work, seconds=RECORDING_SECONDS, pauses=()):
    recordings = [DriftRecording(work, d, seconds, pauses) for d in DRIFTS]
    try:
        # All start at one instant of timeGetTime (the raw clock), once every process is up, and
        # so end together: a Wine process that starts or ends costs the others' sound a period.
        at = int((drifting_source.raw_now() + 6 + 2 * len(recordings)) * 1000) % (1 << 32)
        for r in recordings:
            r.launch(build, at)
        for r in recordings:
            r.begin()
        for r in recordings:
            r.end()
    finally:
        for r in recordings:
            if r.tool and r.tool.process.poll() is None:
                r.tool.process.kill()
            if r.source:
                r.source.stop()
    return [r.verify() for r in recordings]


def main():
    build = sys.argv[1]
    args = sys.argv[2:]
    seconds = next((int(a.split("=")[1]) for a in args if a.startswith("seconds=")), RECORDING_SECONDS)
    wanted = [a for a in args if "=" not in a] or ["rate", "drift"]
    work = tempfile.mkdtemp(prefix="vant-drift-")
    try:
        for name in wanted:
            print(f"-- {name}")
            if name == "rate":
                run_rate(build, work)
            else:
                print_table(run_drift(build, work, seconds, PAUSES), seconds)
    finally:
        if not checklist.failures and not os.environ.get("VANT_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("files kept in", work)
    print(f"{len(checklist.failures)} failure(s)")
    return 1 if checklist.failures else 0


if __name__ == "__main__":
    sys.exit(main())
