#!/usr/bin/env python3
"""Drives audio_overrun_test.exe: a sound server of its own with a tone playing, paused
(SIGSTOP) when the test asks, so that the first recording's sound thread hangs in a device call
past the recording's wait for it, and resumed (SIGCONT) when the test asks, while the second
recording is under way. Then checks the second and third files with ffprobe and ffmpeg: the
tone, as long as the picture the test declared.
Usage: audio_overrun_check.py audio_overrun_test.exe"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import checklist  # noqa: E402
import media  # noqa: E402
import rig  # noqa: E402
import sound_player as play  # noqa: E402
import sound_server  # noqa: E402

check = checklist.check


def serve_requests(folder, server, done):
    """Answers the test's requests until done is set; a paused server is always let go at the end."""
    paused = False
    while not done.is_set():
        if not paused and os.path.exists(os.path.join(folder, "pause")):
            server.hold()
            paused = True
            open(os.path.join(folder, "paused"), "w").close()
            print("driver: sound server paused", flush=True)
        if paused and os.path.exists(os.path.join(folder, "resume")):
            server.release()
            paused = False
            os.remove(os.path.join(folder, "pause"))
            print("driver: sound server resumed", flush=True)
        time.sleep(0.05)
    if paused:
        server.release()


def main():
    test = sys.argv[1]
    work = tempfile.mkdtemp(prefix="vant-overrun-")
    # Its own sound server, held and let go through the guard: whatever happens to this check,
    # the server is resumed and ended.
    server = sound_server.SoundServer()
    env = dict(server.env, LANG=server.env["VANT_LANG"], LC_ALL=server.env["VANT_LANG"])
    player = None
    done = threading.Event()
    watcher = threading.Thread(target=serve_requests, args=(work, server, done), daemon=True)
    output = ""
    try:
        player = play.Player(env, play.tones(play.LEFT_HZ, play.RIGHT_HZ, play.AMPLITUDE))
        time.sleep(0.5)
        watcher.start()
        env = dict(env, VANT_OVERRUN_DIR=rig.z_path(work))
        try:
            run = subprocess.run(["wine", test], env=env, capture_output=True, text=True, timeout=240)
            output, rc = run.stdout, run.returncode
        except subprocess.TimeoutExpired as e:
            output = e.stdout if isinstance(e.stdout, str) else (e.stdout or b"").decode(errors="replace")
            rc = None
        print(output)
        # A device that cannot be opened ends the process with exit code 0: only gtest's own
        # summary counts as a pass.
        check(rc == 0 and "[  PASSED  ] 1 test" in output, f"overrun: the Wine test passed (exit {rc})")
    finally:
        done.set()
        if watcher.is_alive():
            watcher.join(timeout=5)
        if player:
            player.stop()
        server.close()
    for name, seconds in (("overrun-2.avi", 3), ("overrun-3.avi", 1)):
        path = os.path.join(work, name)
        if not os.path.exists(path):
            check(False, f"{name}: written")
            continue
        info = media.ffprobe(path)
        check(bool(info) and any(s["codec_type"] == "audio" for s in info["streams"]),
              f"{name}: ffprobe reads its sound stream")
        left, _ = media.decoded_sound(path)
        sound = len(left) / media.RATE
        check(abs(sound - seconds) < media.FRAME, f"{name}: {sound:.3f} s of sound for {seconds} s of picture")
        if len(left) > media.RATE // 2:
            f = media.crossings_frequency(left, media.RATE // 4, len(left) - media.RATE // 10)
            check(abs(f - play.LEFT_HZ) <= 2, f"{name}: the tone ({f:.2f} Hz, played {play.LEFT_HZ} Hz)")
    if not checklist.failures:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("files kept in", work)
    print(f"{len(checklist.failures)} failure(s)")
    return 1 if checklist.failures else 0


if __name__ == "__main__":
    sys.exit(main())
