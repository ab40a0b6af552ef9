#!/usr/bin/env python3
"""Drift between sound and picture over a long recording with sound (10 minutes by default):
tests/wine's audio_recording_tool records with the real wave-in device while clicks are played
into the rig's sound server at the instants of the picture's flashes, once a minute. Printed per
flash: where its click lands in the sound track against the instant it was played, and against
its flash frame; then the drift (last minus first) and the sound and picture lengths.
With "cards", the same length is recorded three times at once through simulated sound cards
whose clocks run 0.3% fast, 0.3% slow and right (tests/wine/audio_drift_check.py), and each
file's figures are printed: beeps at the start, middle and end, the worst against its flash, their
spread, both streams' lengths, pitch, the largest step and the longest dropout.

    bench/audio_drift.py [BUILD_DIR] [SECONDS] [cards]   (BUILD_DIR holds audio_recording_tool.exe)"""

import os
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
# The drift and sync checks of tests/wine, run for their figures.
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
sys.path.insert(0, os.path.join(here, "..", "tests", "wine"))
import audio_check  # noqa: E402
import audio_drift_check  # noqa: E402
import checklist  # noqa: E402
import media  # noqa: E402


def cards(build, seconds):
    work = tempfile.mkdtemp(prefix="vant-drift-cards-")
    results = audio_drift_check.run_drift(build, work, seconds=seconds)
    audio_drift_check.print_table(results, seconds)
    return 1 if checklist.failures else 0


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "win32")
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 600
    if "cards" in sys.argv[3:]:
        return cards(build, seconds)
    tool = os.path.join(build, "audio_recording_tool.exe")
    flashes = [2033] + [m * 60000 + 33 for m in range(1, seconds // 60)] + [(seconds - 3) * 1000 + 33]
    work = tempfile.mkdtemp(prefix="vant-drift-")
    results, sound, picture = audio_check.run_sync(tool, work, seconds=seconds, flashes=tuple(flashes))
    frame_ms = 1000.0 / media.FPS
    print(f"\n{'played at':>10} {'click - played':>15} {'click - flash frame':>20}")
    for played, click, frame in results:
        print(f"{played:10.3f} {1000 * (click - played):+13.1f} ms {1000 * (click - frame):+18.1f} ms")
    if len(results) >= 2:
        drift = 1000 * ((results[-1][1] - results[-1][0]) - (results[0][1] - results[0][0]))
        print(f"drift of the sound against the clock over {results[-1][0] - results[0][0]:.0f} s: {drift:+.1f} ms "
              f"(one frame is {frame_ms:.1f} ms)")
    print(f"sound {sound:.3f} s, picture {picture:.3f} s, difference {1000 * (sound - picture):+.1f} ms")
    return 1 if checklist.failures else 0


if __name__ == "__main__":
    sys.exit(main())
