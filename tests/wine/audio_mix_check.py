#!/usr/bin/env python3
"""The microphone and the computer's sound in one track, with the real wave-in devices, the mix,
LAME and the AVI service under Wine (audio_recording_tool with two devices), fed by a sound server
of the check's own with two paced pipe sources (tests/support/paced_sources.py): the microphone
("VantMic") runs 0.3% fast, the computer's sound ("Monitor of VantComputer") 0.3% slow.
  mix      a 437 Hz tone at -12 dB from the microphone and a 1237 Hz tone at -20 dB from the
           computer, both on the left; on the right each device beeps at the instants of its own
           screen flashes (the microphone at the even ones, the computer at the odd ones) at the
           start, the middle and the end. In the file: both tones at their levels within 1 dB at
           the start, the middle and the end (a tone left on its card's clock loses far more in
           a one-second measure), every beep within a frame of its flash, sound as long as the
           picture. seconds=N sets the length (120 by default; 600 for the ten-minute run).
  limit    both devices near full scale: the sum is limited, not wrapped round (no step between
           samples beyond the two tones' own, the peak still near full scale).
  stopped  the microphone taken out of the server 10 s into a 30 s recording: the recording
           goes on with the computer's sound to the end, the sound thread saw the device stop,
           and the file is whole.
Usage: audio_mix_check.py audio_recording_tool.exe [mix|limit|stopped ...] [seconds=N]"""

import array
import math
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checklist  # noqa: E402
import media  # noqa: E402
import paced_sources as ps  # noqa: E402
import recording_tool  # noqa: E402
import rig  # noqa: E402

check = checklist.check
MIC, MIC_NAME = "vmic", "VantMic"
COMPUTER, COMPUTER_NAME = "vcomputer", "Monitor of VantComputer"
MIC_DRIFT, COMPUTER_DRIFT = 0.003, -0.003
MIC_HZ, COMPUTER_HZ = 437.0, 1237.0  # not multiples of 100 Hz
MIC_DB, COMPUTER_DB = -12.0, -20.0
LEVEL_TOLERANCE_DB = 1.0
# The drift correction's own allowance: 0.05% (the measure's steps are 0.1 Hz).
PITCH_TOLERANCE = 0.0005 + 0.1 / MIC_HZ
BEEP_AMPLITUDE = 0.45
DEFAULT_SECONDS = 120
# What fits the test's time limit of 25 minutes with the other two runs and the checks.
MAX_SECONDS = 900


def amplitude(db):
    return 10 ** (db / 20)


class ToneAndBeeps:
    """Left: a sine on the wall clock (frame n of the pipe enters at n / rate s); right: a burst at
    each of the instants (raw monotonic seconds) once they are known, placed to the frame."""
    BURST = int(0.010 * media.RATE)

    def __init__(self, hz, level, rate):
        self.step = 2 * math.pi * hz / rate
        self.scale = level * 32767
        self.rate = rate
        self.lock = threading.Lock()
        self.instants = []
        self.placed = []
        self.starts = []
        self.burst = [int(BEEP_AMPLITUDE * 32767 * math.sin(2 * math.pi * 2000 * n / media.RATE))
                      for n in range(self.BURST)]

    def beep_at(self, instants):
        with self.lock:
            self.instants = sorted(instants)

    def __call__(self, first, frames, t_first):
        out = array.array("h", bytes(frames * 4))
        sin, step, scale = math.sin, self.step, self.scale
        for n in range(frames):
            out[2 * n] = int(scale * sin(step * (first + n)))
        with self.lock:
            for t in self.instants[len(self.placed):]:
                frame = first + int(round((t - t_first) * self.rate))
                if frame < first + frames:
                    self.starts.append(max(frame, first))
                    self.placed.append(t_first + (max(frame, first) - first) / self.rate)
                break
            for start in self.starts[-2:]:
                for n in range(max(start, first), min(start + self.BURST, first + frames)):
                    out[2 * (n - first) + 1] = self.burst[n - start]
        return out.tobytes()


def flash_instants(seconds):
    """ms after the sound's start, in pairs half a second apart (microphone, computer): near the
    start, in the middle and shortly before the end."""
    pairs = [3033, (seconds // 2) * 1000 + 33, (seconds - 4) * 1000 + 33]
    return [ms for p in pairs for ms in (p, p + 500)]


class PairRecording:
    def __init__(self, tool, work, name, seconds, mic_level, computer_level, flashes=()):
        self.tool_path, self.work, self.name, self.seconds = tool, work, name, seconds
        self.flashes = list(flashes)
        self.path = os.path.join(work, name + ".avi")
        self.mic = ToneAndBeeps(MIC_HZ, mic_level, media.RATE * (1 + MIC_DRIFT))
        self.computer = ToneAndBeeps(COMPUTER_HZ, computer_level, media.RATE * (1 + COMPUTER_DRIFT))
        self.sources = ps.PacedSources([(MIC, MIC_NAME, MIC_DRIFT, self.mic),
                                        (COMPUTER, COMPUTER_NAME, COMPUTER_DRIFT, self.computer)])
        self.tool = None
        self.lines = {}

    def run(self, during=None):
        try:
            time.sleep(0.5)
            args = [rig.z_path(self.path), str(self.seconds), f"fps={media.FPS}",
                    f"devices={MIC_NAME}|{COMPUTER_NAME}"]
            if self.flashes:
                args.append("flash=" + ",".join(map(str, self.flashes)))
            self.tool = recording_tool.Tool(self.tool_path, self.sources.env, *args, direct=True)
            start = self.tool.next_line("start")
            if start and self.flashes:
                origin = int(start[2]) / 1000.0  # timeGetTime follows the raw monotonic clock
                self.origin = origin
                self.mic.beep_at([origin + f / 1000.0 for f in self.flashes[0::2]])
                self.computer.beep_at([origin + f / 1000.0 for f in self.flashes[1::2]])
            if start and during:
                during(self)
            for what in ("device", "mix", "partner"):
                self.lines[what] = self.tool.next_line(what, timeout=self.seconds + 90)
            self.rc = self.tool.wait(timeout=60)
            check(start is not None and self.rc == 0, f"{self.name}: recorded (exit {self.rc})")
            for what in ("device", "mix", "partner"):
                if self.lines[what]:
                    print("     " + " ".join(self.lines[what]))
            for card in self.sources.cards:
                check(card.failed is None, f"{self.name}: the writer of {card.name} kept pace ({card.failed})")
        finally:
            if self.tool and self.tool.process.poll() is None:
                rig.end(self.tool.process)
            self.sources.close()

    def mix_fields(self):
        m = self.lines.get("mix") or []
        return {m[i]: int(m[i + 1]) for i in range(2, len(m) - 1, 2)} if m else {}


def tone_level(x, begin, end, hz):
    """(level in dB, frequency) of the strongest component within 0.4% of hz in x[begin:end]: the
    level whatever a card's clock made of the pitch, and where the pitch came out."""
    steps = int(hz * 0.004 / 0.1)
    return max((media.goertzel_level_db(x, begin, end, hz + k * 0.1), hz + k * 0.1) for k in range(-steps, steps + 1))


def check_levels(name, left, at, what, pitch=True):
    """Both tones at their levels over one second at `at` seconds; once the drift is found, at
    their pitch (the correction steers the sound back into step at up to 0.03% off)."""
    begin = int(at * media.RATE)
    end = begin + media.RATE
    figures = []
    for hz, db, who in ((MIC_HZ, MIC_DB, "microphone"), (COMPUTER_HZ, COMPUTER_DB, "computer")):
        level, found = tone_level(left, begin, end, hz)
        figures.append((level, found))
        check(abs(level - db) <= LEVEL_TOLERANCE_DB,
              f"{name}: {who}'s {hz:.0f} Hz tone at {what} ({at:.0f} s): {level:.2f} dB, played {db:.1f} dB")
        if pitch:
            check(abs(found / hz - 1) < PITCH_TOLERANCE,
                  f"{name}: {who}'s tone at {what} at {found:.1f} Hz, played {hz:.0f} Hz")
    return figures


def run_mix(tool, work, seconds):
    flashes = flash_instants(seconds)
    r = PairRecording(tool, work, "mix", seconds, amplitude(MIC_DB), amplitude(COMPUTER_DB), flashes)
    r.run()
    name = "mix"
    mix = r.mix_fields()
    check(mix.get("devices") == 2 and mix.get("stopped") == 0,
          f"{name}: two devices in the track, none stopped ({mix})")
    for what, drift in (("device", MIC_DRIFT), ("partner", COMPUTER_DRIFT)):
        line = r.lines.get(what)
        if line:
            ratio, engaged = float(line[11]), int(line[15])
            check(engaged == 1 and abs(ratio - (1 + drift)) < 1e-4,
                  f"{name}: {what}'s drift found and followed ({ratio:.6f} for {1 + drift:.6f})")
    info = media.check_format(r.path, name)
    if info is None:
        return
    left, right = media.decoded_sound(r.path)
    sound, picture = len(left) / media.RATE, media.picture_duration(info)
    check(abs(sound - picture) < media.FRAME, f"{name}: sound {sound:.3f} s, picture {picture:.3f} s")
    # The drift is found some 6 s in: until then the sound follows each card's clock.
    levels = [check_levels(name, left, at, what, pitch) for at, what, pitch in
              ((2.0, "the start", False), (seconds / 2 - 2.0, "the middle", True), (seconds - 2.5, "the end", True))]
    # Beeps against their flash frames, device by device.
    heard = [n / media.RATE for n in media.onsets(right, 0.2)]
    frames, _ = media.picture_frames(r.path)
    flash_frames = [t for i, (t, mean) in enumerate(frames) if mean > 128 and (i == 0 or frames[i - 1][1] <= 128)]
    check(len(flash_frames) == len(flashes), f"{name}: {len(flash_frames)} flashes of {len(flashes)}")
    print(f"\n{'device':>11} {'beep':>6} {'played at':>10} {'heard at':>10} {'flash frame':>12} {'beep - flash':>13}")
    worst = 0.0
    for who, card, frames_of in (("microphone", r.mic, flash_frames[0::2]), ("computer", r.computer,
                                                                              flash_frames[1::2])):
        check(len(card.placed) == len(frames_of), f"{name}: {who}: {len(card.placed)} beeps played")
        offsets = []
        for placed, frame in zip(card.placed, frames_of):
            played = placed - r.origin
            click = min(heard, key=lambda t: abs(t - played)) if heard else -1.0
            offsets.append((played, click, frame))
        if not offsets:
            continue
        # The simulated card's own path delays every beep by one constant amount; its first
        # beep measures it.
        latency = offsets[0][1] - offsets[0][0]
        check(abs(latency) < 0.030, f"{name}: {who}'s first beep lands {1000 * latency:+.1f} ms from where played")
        for k, (played, click, frame) in enumerate(offsets):
            apart = click - latency - frame
            worst = max(worst, abs(apart))
            print(f"{who:>11} {k:>6} {played:9.3f}s {click:9.3f}s {frame:11.3f}s {1000 * apart:+11.1f} ms")
            check(abs(apart) < media.FRAME, f"{name}: {who}'s beep at {played:.1f} s within a frame of its flash "
                  f"({1000 * apart:+.1f} ms)")
    print(f"{name}: {seconds} s; levels (microphone, computer) at start/middle/end: "
          + "; ".join(f"{a[0]:.2f}/{b[0]:.2f} dB at {a[1]:.1f}/{b[1]:.1f} Hz" for a, b in levels)
          + f"; worst beep against its flash "
          f"{1000 * worst:.1f} ms; sound {sound:.3f} s, picture {picture:.3f} s")


def run_limit(tool, work):
    name = "limit"
    r = PairRecording(tool, work, name, 10, 0.9, 0.9)
    r.run()
    mix = r.mix_fields()
    check(mix.get("limited", 0) > 0, f"{name}: the limiter turned the sum down ({mix.get('limited')} samples)")
    info = media.check_format(r.path, name)
    if info is None:
        return
    left, _ = media.decoded_sound(r.path)
    steady = left[media.RATE: len(left) - media.RATE]
    # Two sines' own steepest step; a sum wrapped round jumps by nearly the whole range.
    own = 0.9 * 2 * math.sin(math.pi * MIC_HZ / media.RATE) + 0.9 * 2 * math.sin(math.pi * COMPUTER_HZ / media.RATE)
    jump = max(abs(steady[k + 1] - steady[k]) for k in range(len(steady) - 1))
    peak = max(abs(v) for v in steady)
    print(f"{name}: both at 0.9 of full scale: peak {peak:.3f}, largest step {jump:.3f} (the tones' own {own:.3f}), "
          f"{mix.get('limited')} samples limited")
    check(jump < own * 1.5, f"{name}: no wrap round: largest step between samples {jump:.3f}")
    check(peak > 0.85, f"{name}: limited, not dimmed: peak {peak:.3f} of full scale")


def run_stopped(tool, work):
    name = "stopped"
    seconds = 30

    def remove_later(r):
        time.sleep(10)
        r.sources.remove(MIC)
        print(f"     {name}: {MIC_NAME} taken out of the server at 10 s")

    r = PairRecording(tool, work, name, seconds, amplitude(MIC_DB), amplitude(COMPUTER_DB))
    r.run(during=remove_later)
    mix = r.mix_fields()
    check(mix.get("stopped") == 1, f"{name}: the sound thread saw the microphone stop ({mix})")
    info = media.check_format(r.path, name)
    if info is None:
        return
    left, _ = media.decoded_sound(r.path)
    sound, picture = len(left) / media.RATE, media.picture_duration(info)
    check(abs(sound - picture) < media.FRAME, f"{name}: sound {sound:.3f} s, picture {picture:.3f} s")
    for at in (5.0, 20.0, seconds - 2.5):
        level, _ = tone_level(left, int(at * media.RATE), int((at + 1) * media.RATE), COMPUTER_HZ)
        mic, _ = tone_level(left, int(at * media.RATE), int((at + 1) * media.RATE), MIC_HZ)
        print(f"     {name}: at {at:.0f} s computer {level:.2f} dB, microphone {mic:.2f} dB")
        check(abs(level - COMPUTER_DB) <= LEVEL_TOLERANCE_DB, f"{name}: the computer's tone at {at:.0f} s "
              f"{level:.2f} dB")
        if at > 15:
            check(mic < MIC_DB - 30, f"{name}: no microphone after it was taken out ({mic:.1f} dB at {at:.0f} s)")


def main():
    tool = sys.argv[1]
    args = sys.argv[2:]
    seconds = next((int(a.split("=")[1]) for a in args if a.startswith("seconds=")),
                   int(os.environ.get("VANT_MIX_SECONDS") or DEFAULT_SECONDS))
    wanted = [a for a in args if "=" not in a] or ["mix", "limit", "stopped"]
    if seconds > MAX_SECONDS:
        print(f"{seconds} s would not fit the test's time limit; at most {MAX_SECONDS} s")
        return 2
    work = tempfile.mkdtemp(prefix="vant-sound-mix-")
    try:
        for name in wanted:
            print(f"-- {name}")
            if name == "mix":
                run_mix(tool, work, seconds)
            elif name == "limit":
                run_limit(tool, work)
            else:
                run_stopped(tool, work)
    finally:
        if not checklist.failures and not os.environ.get("VANT_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("files kept in", work)
    print(f"{len(checklist.failures)} failure(s)")
    return 1 if checklist.failures else 0


if __name__ == "__main__":
    sys.exit(main())
