#!/usr/bin/env python3
"""Recordings with sound through the real wave-in device, LAME and AVI service under Wine
(audio_recording_tool records like the recording thread, with a small picture on the sound's
grid), fed with known signals through the rig's sound server and checked with ffprobe/ffmpeg:
  tones   two 5 s recordings in one run of a two-tone signal: the stream's format and header,
          each channel's tone and level, sound as long as the picture, nothing lost at the end;
  sync    66 s with screen flashes and clicks at the same instants: each click lands within a
          frame of its flash frame, at the start and after a minute;
  killed  a private sound server killed during a recording: the recording ends when stopped,
          with its picture and the sound up to the failure;
  gone    a private server's sink (its monitor the microphone) taken away during a sleep of the
          machine and not brought back: after the wake the device cannot be opened again, the user
          is told once, and the track still lasts as long as the picture, silent from the loss.
Usage: audio_check.py audio_recording_tool.exe [tones|sync|killed|gone ...]"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import checklist  # noqa: E402
import desktop as desk  # noqa: E402
import media  # noqa: E402
import recorder  # noqa: E402
import recording_tool  # noqa: E402
import rig  # noqa: E402
import sound_player as play  # noqa: E402
import sound_server  # noqa: E402

check = checklist.check


# The player places a click to about a millisecond; Wine's rare 10 ms dropouts shift later sound.
SOUND_PLACE_TOLERANCE = 0.020


def check_device(device, name, seconds):
    """The sound thread's own count: the device delivered the whole recording, up to the track's end."""
    if not device:
        check(False, f"{name}: the sound thread's report")
        return
    deliveries, samples, gap, end = int(device[3]), int(device[5]), int(device[7]), int(device[9])
    print(f"     {name}: {deliveries} buffers, {samples / media.RATE:.3f} s delivered, longest gap {gap} ms, "
          f"track cut at {end / media.RATE:.3f} s")
    check(samples >= end, f"{name}: the device delivered past the track's end")
    check(samples / media.RATE <= seconds + 1.5 and samples / media.RATE >= seconds - 0.1,
          f"{name}: {samples / media.RATE:.3f} s delivered for {seconds} s recorded")


def run_tones(tool, work):
    env = rig.rig_env()
    player = play.Player(env, play.tones(play.LEFT_HZ, play.RIGHT_HZ, play.AMPLITUDE))
    time.sleep(0.5)
    out = os.path.join(work, "tones.avi")
    t = recording_tool.Tool(tool, env, rig.z_path(out), "5", "repeat=2", f"fps={media.FPS}")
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
        info = media.check_format(path, name)
        if info is None:
            continue
        left, right = media.decoded_sound(path)
        n = len(left)
        sound = n / media.RATE
        picture = media.picture_duration(info)
        check(abs(sound - picture) < media.FRAME,
              f"{name}: sound {sound:.3f} s as long as the picture {picture:.3f} s "
              f"(within {media.FRAME * 1000:.0f} ms)")
        # Measure on whole seconds of steady tone, away from the start and the end.
        begin, end = media.RATE // 2, media.RATE // 2 + 4 * media.RATE
        for channel, x, own, other in (("left", left, play.LEFT_HZ, play.RIGHT_HZ),
                                       ("right", right, play.RIGHT_HZ, play.LEFT_HZ)):
            f = media.crossings_frequency(x, begin, end)
            level = media.goertzel_level_db(x, begin, end, own)
            leak = media.goertzel_level_db(x, begin, end, other)
            check(abs(f - own) <= 2, f"{name}: {channel} tone {f:.2f} Hz (played {own} Hz)")
            check(abs(level - play.AMPLITUDE_DB) <= 1,
                  f"{name}: {channel} level {level:.2f} dB (played {play.AMPLITUDE_DB:.2f})")
            check(leak < level - 40, f"{name}: {channel} holds only its tone (the other at {leak:.1f} dB)")
        # Nothing lost at the end: the tone goes on until the stop, in 10 ms steps.
        if index < len(stops):
            stop = stops[index]
            last_loud = max((k for k in range(0, n - 441, 441)
                             if media.rms_db(left, k, k + 441) > play.AMPLITUDE_DB - 6), default=0) / media.RATE + 0.01
            check(last_loud >= stop - 0.03,
                  f"{name}: the tone lasts until {last_loud:.3f} s, the stop was at {stop:.3f} s")
        # And no gap inside: every 10 ms from 50 ms to the stop carries the tone.
        quiet = [k / media.RATE
                 for k in range(2205, int((stops[index] if index < len(stops) else 4.9) * media.RATE) - 882, 441)
                 if media.rms_db(left, k, k + 441) < play.AMPLITUDE_DB - 6]
        check(not quiet, f"{name}: no gap in the sound {quiet[:5]}")


def run_sync(tool, work, seconds=66, flashes=(2033, 4033, 62033, 64033)):
    env = rig.rig_env()
    out = os.path.join(work, f"sync-{seconds}.avi")
    t = recording_tool.Tool(tool, env, rig.z_path(out), str(seconds), "flash=" + ",".join(map(str, flashes)),
                            f"fps={media.FPS}")
    start = t.next_line("start")
    if not start:
        check(False, "sync: the recording started")
        t.wait()
        return [], 0, 0
    origin = int(start[2]) / 1000.0 + rig.host_offset()
    clicks = play.Clicks([origin + f / 1000.0 for f in flashes])
    player = play.Player(env, clicks, buffer_ms=40)
    device = t.next_line("device", timeout=seconds + 60)
    rc = t.wait(timeout=60)
    player.stop()
    check(rc == 0, f"sync: recording ended (exit {rc})")
    check_device(device, "sync", seconds)
    check(len(clicks.placed) == len(flashes), f"sync: {len(clicks.placed)} clicks played")
    info = media.check_format(out, "sync")
    if info is None:
        return [], 0, 0
    left, _ = media.decoded_sound(out)
    heard = [n / media.RATE for n in media.onsets(left, 0.2)]
    frames, matched = media.picture_frames(out)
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
        check(abs(click - frame) < media.FRAME,
              f"sync at {f / 1000:.0f} s: click at {click:.3f} s, flash frame at {frame:.3f} s "
              f"(played at {played:.3f} s)")
        # Finer than a frame: the encoder's and decoder's delay are taken out of the track, so
        # the sound of an instant lands where that instant is (they would add 25 ms, the tag
        # frame another 26 ms).
        check(abs(click - played) < SOUND_PLACE_TOLERANCE,
              f"sync at {f / 1000:.0f} s: the click lands {1000 * (click - played):+.1f} ms from where it was played")
        results.append((played, click, frame))
    sound = len(left) / media.RATE
    picture = media.picture_duration(info)
    check(abs(sound - picture) < media.FRAME, f"sync: sound {sound:.3f} s as long as the picture {picture:.3f} s")
    return results, sound, picture


def run_killed(tool, work, seconds=6, kill_after=3.0):
    server = sound_server.SoundServer()
    try:
        run_killed_on(server, tool, work, seconds, kill_after)
    finally:
        server.close()


def run_killed_on(server, tool, work, seconds, kill_after):
    env = server.env
    player = play.Player(env, play.tones(play.LEFT_HZ, play.RIGHT_HZ, play.AMPLITUDE))
    time.sleep(0.5)
    out = os.path.join(work, "killed.avi")
    t = recording_tool.Tool(tool, env, rig.z_path(out), str(seconds), f"fps={media.FPS}", direct=True)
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
    info = media.check_format(out, "killed")
    if info is None:
        return
    picture = media.picture_duration(info)
    # The tool stops after its set length plus the pass in progress; on a loaded two-core machine
    # that pass ends two frames late (6.133 s of 6 seen), so the bound is two frames inclusive.
    check(abs(picture - seconds) <= 2 * media.FRAME + 1e-3, f"killed: the picture lasts {picture:.3f} s of {seconds}")
    left, _ = media.decoded_sound(out)
    sound = len(left) / media.RATE
    # The sound up to the failure: what the device delivered before the server went away.
    check(killed_at - 1.2 < sound < killed_at + 1.2, f"killed: {sound:.3f} s of sound, the server died at ~{killed_at} s")
    f = media.crossings_frequency(left, media.RATE // 4, max(media.RATE // 4 + 441, len(left) - media.RATE // 10))
    check(abs(f - play.LEFT_HZ) <= 2, f"killed: the sound before the failure holds the tone ({f:.2f} Hz)")


def run_gone(tool, work, seconds=8):
    server = sound_server.SoundServer()
    try:
        run_gone_on(server, tool, work, seconds)
    finally:
        server.close()


def run_gone_on(server, tool, work, seconds):
    env = server.env
    player = play.Player(env, play.tones(play.LEFT_HZ, play.RIGHT_HZ, play.AMPLITUDE))
    time.sleep(0.5)
    out = os.path.join(work, "gone.avi")
    # Asleep from 2 s to 3 s of the sound's clock; the sink goes 0.3 s into the sleep.
    t = recording_tool.Tool(tool, env, rig.z_path(out), str(seconds), f"fps={media.FPS}", "sleep=2000-3000",
                            direct=True)
    start = t.next_line("start")
    check(bool(start) and start[6] == "1", "gone: sound started on the private server")
    time.sleep(2.3)
    player.stop()
    module = next(line.split()[0] for line in subprocess.run(
        ["pactl", "list", "short", "modules"], env=env, capture_output=True, text=True, timeout=10).stdout.splitlines()
        if "module-null-sink" in line)
    subprocess.run(["pactl", "unload-module", module], env=env, check=True, timeout=10)
    # Told once, a little over 3 s after the wake, while the recording goes on.
    told = rig.wait_for(desk.message_boxes, 8)
    notice = recorder.decoded_text("SoundDeviceFailed")
    device = t.next_line("device", timeout=seconds + 30)
    rc = t.wait()
    check(rc == 0 and bool(device), f"gone: the recording ended normally (exit {rc})")
    print(f"     gone: told {[box[2] for box in told or []]}")
    check(len(told or []) == 1 and told[0][2] == notice, "gone: the lost device is told once")
    if device:
        print("     " + " ".join(device))
        check(device[device.index("reopens") + 1] == "0", "gone: no device to open again")
    info = media.check_format(out, "gone")
    if info is None:
        return
    picture = media.picture_duration(info)
    left, _ = media.decoded_sound(out)
    sound = len(left) / media.RATE
    check(abs(sound - picture) < media.FRAME, f"gone: sound {sound:.3f} s as long as the picture {picture:.3f} s")
    # The device's first buffer (its first second) is in before the sink goes.
    f = media.crossings_frequency(left, media.RATE // 10, media.RATE * 9 // 10)
    check(abs(f - play.LEFT_HZ) <= 2, f"gone: the sound before the loss holds the tone ({f:.2f} Hz)")
    rest = left[int(2.5 * media.RATE):]
    loudest = max((abs(x) for x in rest), default=0.0)
    check(loudest < 0.01, f"gone: silence from the loss to the end (loudest {loudest:.4f})")


def main():
    tool = sys.argv[1]
    wanted = sys.argv[2:] or ["tones", "sync", "killed", "gone"]
    work = rig.temporary_folder("vant-audio-")
    try:
        for name in wanted:
            print(f"-- {name}")
            {"tones": run_tones, "sync": run_sync, "killed": run_killed, "gone": run_gone}[name](tool, work)
    finally:
        if not checklist.failures and not os.environ.get("VANT_KEEP"):
            rig.remove_folder(work)
        else:
            rig.keep_folder(work)
            print("files kept in", work)
    print(f"{len(checklist.failures)} failure(s)")
    return 1 if checklist.failures else 0


if __name__ == "__main__":
    sys.exit(main())
