#!/usr/bin/env python3
"""Recordings with sound through the real wave-in device, LAME and AVI service under Wine
(audio_recording_tool records like the recording thread, with a small picture on the sound's
grid), fed with known signals through the rig's sound server and checked with ffprobe/ffmpeg:
  tones   two 5 s recordings in one run of a two-tone signal: the stream's format and header,
          each channel's tone and level, sound as long as the picture, nothing lost at the end;
  sync    66 s with screen flashes and clicks at the same instants: each click lands within a
          frame of its flash frame, at the start and after a minute;
  killed  a private sound server killed during a recording: the recording ends when stopped,
          with its picture and the sound up to the failure.
Usage: audio_check.py audio_recording_tool.exe [tones|sync|killed ...]"""

import math
import os
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "e2e"))
import audio_signals as sig  # noqa: E402
import vantlib  # noqa: E402

LEFT_HZ, RIGHT_HZ = 437, 1283  # not multiples of 100 Hz, so a 10 ms gap shows
AMPLITUDE = 0.5
AMPLITUDE_DB = 20 * math.log10(AMPLITUDE)  # -6.02 dB of full scale
FPS = 15
FRAME = 1.0 / FPS

# The player places a click to about a millisecond; Wine's rare 10 ms dropouts shift later sound.
SOUND_PLACE_TOLERANCE = 0.020

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Tool:
    """audio_recording_tool under Wine; its lines are read as they come, with the host clock."""

    def __init__(self, tool, env, *args, direct=False):
        # wine-exec brings the rig's own sound server; a private one needs wine itself.
        command = ["wine", tool, *args] if direct else [vantlib.WINE_EXEC, tool, *args]
        self.process = vantlib.spawn(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.reader = vantlib.LineReader(self.process.stdout)
        self.lines = []

    def next_line(self, prefix, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.reader.readline(max(0.0, end - time.monotonic()))
            except TimeoutError:
                return None
            if line is None:
                return None
            fields = line.split()
            self.lines.append((time.monotonic(), fields))
            if fields and fields[0] == prefix:
                return fields
        return None

    def wait(self, timeout=120):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            code = None
        vantlib.end(self.process)
        return code


def host_offset():
    """Seconds to add to a Wine timeGetTime reading (the raw monotonic clock) to get time.monotonic()."""
    return time.clock_gettime(time.CLOCK_MONOTONIC) - time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


EXPECTED_STRH = {"fccType": b"auds", "fccHandler": b"\0\0\0\0", "dwFlags": 1, "wPriority": 0, "wLanguage": 0,
                 "dwInitialFrames": 0, "dwScale": 1, "dwRate": 16000, "dwStart": 0, "dwQuality": 0xFFFFFFFF,
                 "dwSampleSize": 1, "rcFrame": (0, 0, 0, 0)}
EXPECTED_STRF = bytes.fromhex("5500" "0200" "44ac0000" "803e0000" "0100" "0000" "0c00" "0100" "02000000" "ab01" "0100"
                              "7105")


def check_format(path, name):
    info = sig.probe(path)
    check(info is not None, f"{name}: ffprobe reads the file")
    if info is None:
        return None
    audio = [s for s in info["streams"] if s["codec_type"] == "audio"]
    video = [s for s in info["streams"] if s["codec_type"] == "video"]
    check(len(audio) == 1 and len(video) == 1, f"{name}: one audio and one video stream")
    if not audio or not video:
        return None
    a = audio[0]
    check((a["codec_name"], int(a["sample_rate"]), int(a["channels"])) == ("mp3", 44100, 2),
          f"{name}: mp3, 44100 Hz, stereo ({a['codec_name']}, {a['sample_rate']}, {a['channels']})")
    headers = [h for h in sig.avi_stream_headers(path) if h.get("strh", b"")[:4] == b"auds"]
    check(len(headers) == 1, f"{name}: one audio stream header")
    if headers:
        fields = sig.strh_fields(headers[0]["strh"])
        wrong = {k: fields[k] for k, v in EXPECTED_STRH.items() if fields[k] != v}
        check(not wrong, f"{name}: audio stream header values {wrong or 'as specified'}")
        check(headers[0]["strf"] == EXPECTED_STRF, f"{name}: 30-byte MP3 format {headers[0]['strf'].hex()}")
        check(fields["dwLength"] > 0, f"{name}: audio stream length {fields['dwLength']} in the header")
    return info


def picture_duration(info):
    video = next(s for s in info["streams"] if s["codec_type"] == "video")
    return int(video["nb_frames"]) / FPS if video.get("nb_frames", "N/A") != "N/A" else float(video["duration"])


def check_device(device, name, seconds):
    """The sound thread's own count: the device delivered the whole recording, up to the track's end."""
    if not device:
        check(False, f"{name}: the sound thread's report")
        return
    deliveries, samples, gap, end = int(device[3]), int(device[5]), int(device[7]), int(device[9])
    print(f"     {name}: {deliveries} buffers, {samples / sig.RATE:.3f} s delivered, longest gap {gap} ms, "
          f"track cut at {end / sig.RATE:.3f} s")
    check(samples >= end, f"{name}: the device delivered past the track's end")
    check(samples / sig.RATE <= seconds + 1.5 and samples / sig.RATE >= seconds - 0.1,
          f"{name}: {samples / sig.RATE:.3f} s delivered for {seconds} s recorded")


def run_tones(tool, work):
    env = vantlib.rig_env()
    player = sig.Player(env, sig.tones(LEFT_HZ, RIGHT_HZ, AMPLITUDE))
    time.sleep(0.5)
    out = os.path.join(work, "tones.avi")
    t = Tool(tool, env, windows_path(out), "5", "repeat=2", f"fps={FPS}")
    starts, stops = [], []
    for _ in range(2):
        s = t.next_line("start")
        stop = t.next_line("stopped")
        fin = t.next_line("finished")
        device = t.next_line("device")
        if not (s and stop and fin):
            break
        check_device(device, f"tones {s[1]}", 5)
        starts.append(s)
        stops.append(5.0)  # Stop at 5 s after the sound's start
        check(s[6] == "1", f"recording {s[1]}: sound started")
        check(int(fin[3]) < 2000 and fin[5] == "1", f"recording {s[1]}: sound side finished in {fin[3]} ms")
    rc = t.wait()
    player.stop()
    check(rc == 0 and len(starts) == 2, f"two recordings in one run (exit {rc})")
    check(player.failed is None, f"the tone played throughout ({player.failed})")
    if len(starts) == 2:
        check(int(starts[0][4], 16) != 0 and int(starts[1][4], 16) != 0, "each recording opened a device")
    for index, path in enumerate([out, out[:-4] + "-1.avi"]):
        name = f"tones {index}"
        if not os.path.exists(path):
            check(False, f"{name}: file written")
            continue
        info = check_format(path, name)
        if info is None:
            continue
        left, right = sig.decoded_sound(path)
        n = len(left)
        sound = n / sig.RATE
        picture = picture_duration(info)
        check(abs(sound - picture) < FRAME,
              f"{name}: sound {sound:.3f} s as long as the picture {picture:.3f} s (within {FRAME * 1000:.0f} ms)")
        # Measure on whole seconds of steady tone, away from the start and the end.
        begin, end = sig.RATE // 2, sig.RATE // 2 + 4 * sig.RATE
        for channel, x, own, other in (("left", left, LEFT_HZ, RIGHT_HZ), ("right", right, RIGHT_HZ, LEFT_HZ)):
            f = sig.crossings_frequency(x, begin, end)
            level = sig.goertzel_level_db(x, begin, end, own)
            leak = sig.goertzel_level_db(x, begin, end, other)
            check(abs(f - own) <= 2, f"{name}: {channel} tone {f:.2f} Hz (played {own} Hz)")
            check(abs(level - AMPLITUDE_DB) <= 1, f"{name}: {channel} level {level:.2f} dB (played {AMPLITUDE_DB:.2f})")
            check(leak < level - 40, f"{name}: {channel} holds only its tone (the other at {leak:.1f} dB)")
        # Nothing lost at the end: the tone goes on until the stop, in 10 ms steps.
        if index < len(stops):
            stop = stops[index]
            last_loud = max((k for k in range(0, n - 441, 441) if sig.rms_db(left, k, k + 441) > AMPLITUDE_DB - 6),
                            default=0) / sig.RATE + 0.01
            check(last_loud >= stop - 0.03,
                  f"{name}: the tone lasts until {last_loud:.3f} s, the stop was at {stop:.3f} s")
        # And no gap inside: every 10 ms from 50 ms to the stop carries the tone.
        quiet = [k / sig.RATE for k in range(2205, int((stops[index] if index < len(stops) else 4.9) * sig.RATE) - 882,
                                             441) if sig.rms_db(left, k, k + 441) < AMPLITUDE_DB - 6]
        check(not quiet, f"{name}: no gap in the sound {quiet[:5]}")


def run_sync(tool, work, seconds=66, flashes=(2033, 4033, 62033, 64033)):
    env = vantlib.rig_env()
    out = os.path.join(work, f"sync-{seconds}.avi")
    t = Tool(tool, env, windows_path(out), str(seconds), "flash=" + ",".join(map(str, flashes)), f"fps={FPS}")
    start = t.next_line("start")
    if not start:
        check(False, "sync: the recording started")
        t.wait()
        return [], 0, 0
    origin = int(start[2]) / 1000.0 + host_offset()
    clicks = sig.Clicks([origin + f / 1000.0 for f in flashes])
    player = sig.Player(env, clicks, buffer_ms=40)
    device = t.next_line("device", timeout=seconds + 60)
    rc = t.wait(timeout=60)
    player.stop()
    check(rc == 0, f"sync: recording ended (exit {rc})")
    check_device(device, "sync", seconds)
    check(len(clicks.placed) == len(flashes), f"sync: {len(clicks.placed)} clicks played")
    info = check_format(out, "sync")
    if info is None:
        return [], 0, 0
    left, _ = sig.decoded_sound(out)
    heard = [n / sig.RATE for n in sig.onsets(left, 0.2)]
    frames, matched = sig.picture_frames(out)
    check(matched, "sync: every stored frame decodes")
    flash_frames = []
    for i, (time_s, mean) in enumerate(frames):
        if mean > 128 and (i == 0 or frames[i - 1][1] <= 128):
            flash_frames.append(time_s)
    # The rig's sink is shared: a sound of another program may add an onset; each click is the
    # onset nearest to where it was played.
    check(len(heard) >= len(flashes) and len(flash_frames) == len(flashes),
          f"sync: {len(heard)} onsets and {len(flash_frames)} flashes found in the file")
    results = []
    for f, frame in zip(flashes, flash_frames):
        played = clicks.placed[flashes.index(f)] - origin if len(clicks.placed) == len(flashes) else f / 1000.0
        click = min(heard, key=lambda t: abs(t - played)) if heard else -1.0
        check(abs(click - frame) < FRAME,
              f"sync at {f / 1000:.0f} s: click at {click:.3f} s, flash frame at {frame:.3f} s "
              f"(played at {played:.3f} s)")
        # Finer than a frame: the encoder's and decoder's delay are taken out of the track, so
        # the sound of an instant lands where that instant is (they would add 25 ms, the tag
        # frame another 26 ms).
        check(abs(click - played) < SOUND_PLACE_TOLERANCE,
              f"sync at {f / 1000:.0f} s: the click lands {1000 * (click - played):+.1f} ms from where it was played")
        results.append((played, click, frame))
    sound = len(left) / sig.RATE
    picture = picture_duration(info)
    check(abs(sound - picture) < FRAME, f"sync: sound {sound:.3f} s as long as the picture {picture:.3f} s")
    return results, sound, picture


def run_killed(tool, work, seconds=6, kill_after=3.0):
    server = vantlib.SoundServer()
    try:
        run_killed_on(server, tool, work, seconds, kill_after)
    finally:
        server.close()


def run_killed_on(server, tool, work, seconds, kill_after):
    env = server.env
    player = sig.Player(env, sig.tones(LEFT_HZ, RIGHT_HZ, AMPLITUDE))
    time.sleep(0.5)
    out = os.path.join(work, "killed.avi")
    t = Tool(tool, env, windows_path(out), str(seconds), f"fps={FPS}", direct=True)
    start = t.next_line("start")
    check(bool(start) and start[6] == "1", "killed: sound started on the private server")
    time.sleep(kill_after)
    server.process.send_signal(signal.SIGKILL)
    server.process.wait(timeout=10)
    killed_at = kill_after
    stopped = t.next_line("stopped")
    finished = t.next_line("finished")
    rc = t.wait()
    player.stop()
    check(rc == 0 and bool(finished), f"killed: the recording ended normally (exit {rc})")
    if finished:
        check(int(finished[3]) < 5000 and finished[5] == "1",
              f"killed: the sound side finished {finished[3]} ms after the stop request")
    info = check_format(out, "killed")
    if info is None:
        return
    picture = picture_duration(info)
    # The tool stops after its set length plus the pass in progress; on a loaded two-core machine
    # that pass ends two frames late (6.133 s of 6 seen), so the bound is two frames inclusive.
    check(abs(picture - seconds) <= 2 * FRAME + 1e-3, f"killed: the picture lasts {picture:.3f} s of {seconds}")
    left, _ = sig.decoded_sound(out)
    sound = len(left) / sig.RATE
    # The sound up to the failure: what the device delivered before the server went away.
    check(killed_at - 1.2 < sound < killed_at + 1.2, f"killed: {sound:.3f} s of sound, the server died at ~{killed_at} s")
    f = sig.crossings_frequency(left, sig.RATE // 4, max(sig.RATE // 4 + 441, len(left) - sig.RATE // 10))
    check(abs(f - LEFT_HZ) <= 2, f"killed: the sound before the failure holds the tone ({f:.2f} Hz)")


def main():
    tool = sys.argv[1]
    wanted = sys.argv[2:] or ["tones", "sync", "killed"]
    work = vantlib.temporary_folder("vant-audio-")
    try:
        for name in wanted:
            print(f"-- {name}")
            {"tones": run_tones, "sync": run_sync, "killed": run_killed}[name](tool, work)
    finally:
        if not failures and not os.environ.get("VANT_KEEP"):
            vantlib.remove_folder(work)
        else:
            vantlib.keep_folder(work)
            print("files kept in", work)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
