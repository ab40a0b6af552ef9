#!/usr/bin/env python3
# Checks the AVI files that the service writes under Wine with readers that are not ours:
# ffprobe and ffmpeg for every file, GStreamer (gst-discoverer-1.0, gst-launch-1.0) for the files
# with both streams; then kills a writer process at random moments and checks what it left.
#   avi_check.py avi_service.exe avi_kill_writer.exe
import json
import os
import random
import resource
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import rig  # noqa: E402

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True, timeout=300)
    return json.loads(out.stdout or "{}").get("streams", []), out.stderr


def packets(path, stream, entries="dts,flags,size"):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=" + entries,
                          "-of", "json", path], capture_output=True, text=True, timeout=300)
    return json.loads(out.stdout or "{}").get("packets", [])


def decode(path, *args):
    """Decodes every stream with ffmpeg; returns (return code, stderr, stdout bytes)."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, *args], capture_output=True, timeout=600)
    return out.returncode, out.stderr.decode(errors="replace"), out.stdout


def decodes_cleanly(path):
    rc, err, _ = decode(path, "-f", "null", "-")
    return check(rc == 0 and not err.strip(), f"{os.path.basename(path)}: ffmpeg decodes every stream without an error"
                 + ("" if not err.strip() else f" ({err.strip().splitlines()[0]})"))


def riff_types(path, fit=None):
    """The RIFF types in file order; fit, a list, gets whether each RIFF lies inside the file."""
    types = []
    with open(path, "rb") as f:
        size = os.path.getsize(path)
        pos = 0
        while pos + 12 <= size:
            f.seek(pos)
            tag, length, kind = struct.unpack("<4sI4s", f.read(12))
            if tag != b"RIFF":
                break
            types.append(kind)
            pos += 8 + length + (length & 1)
            if fit is not None:
                fit.append(pos <= size)
    return types


def by_type(streams, kind):
    return [s for s in streams if s.get("codec_type") == kind]


def frame_bytes(width, height, position):
    """The test program's frame at a position, top row first as ffmpeg hands it out."""
    row = width * 4
    data = bytes(((i * 7 + position * 13) >> 2) & 0xFF for i in range(row * height))
    return b"".join(data[r * row:(r + 1) * row] for r in range(height - 1, -1, -1))


def audio_samples(path):
    rc, err, pcm = decode(path, "-map", "0:a", "-f", "s16le", "-ac", "2", "-")
    return len(pcm) // 4 if rc == 0 else -1


def gstreamer_frames(path):
    pipeline = ["gst-launch-1.0", "-v", "filesrc", f"location={path}", "!", "decodebin", "name=d",
                "d.", "!", "queue", "!", "videoconvert", "!", "fakesink", "name=vsink", "sync=false", "silent=false",
                "d.", "!", "queue", "!", "audioconvert", "!", "fakesink", "name=asink", "sync=false"]
    out = subprocess.run(pipeline, capture_output=True, text=True, timeout=300)
    frames = sum(1 for line in out.stdout.splitlines() if "vsink" in line and "chain" in line)
    return out.returncode == 0 and "ERROR" not in out.stdout + out.stderr, frames


def gstreamer_plays(path, expect_video_frames):
    name = os.path.basename(path)
    out = subprocess.run(["gst-discoverer-1.0", path], capture_output=True, text=True, timeout=120)
    text = out.stdout
    check(out.returncode == 0 and "audio #" in text and "video #" in text and "Missing plugins" not in text,
          f"{name}: gst-discoverer-1.0 finds the audio and the video stream")
    played, frames = gstreamer_frames(path)
    check(played, f"{name}: gst-launch-1.0 decodes both streams to the end")
    check(frames == expect_video_frames, f"{name}: GStreamer decodes {frames} video frames (expected {expect_video_frames})")


def check_service_files(out_dir):
    # codec.avi: the test-only compressor's copies, 58 positions of which 40 were written.
    path = os.path.join(out_dir, "codec.avi")
    streams, err = probe(path)
    v = by_type(streams, "video")
    written = [p for p in range(41) if p not in (10, 11)] + [57]
    if check(len(streams) == 1 and len(v) == 1, "codec.avi: one video stream"):
        s = v[0]
        check(s["codec_tag_string"] == "[0][0][0][0]" and s["codec_name"] == "rawvideo",
              "codec.avi: the codec's output format (BI_RGB) is the stored format")
        check(s["r_frame_rate"] == "15/1" and s["nb_frames"] == "58" and abs(float(s["duration"]) - 58 / 15) < 1e-3,
              f"codec.avi: 15 fps, 58 positions, {s.get('duration')} s")
        check(int(s["nb_read_packets"]) == 40, f"codec.avi: {s['nb_read_packets']} frames read (40 written)")
        dts = [int(p["dts"]) for p in packets(path, "v")]
        check(dts == written, "codec.avi: frame times keep the skipped positions")
    decodes_cleanly(path)

    # both.avi: MP3 sound first, then 160x120 video, 60 positions with 12 skipped.
    path = os.path.join(out_dir, "both.avi")
    streams, err = probe(path)
    a, v = by_type(streams, "audio"), by_type(streams, "video")
    written = [p for p in range(60) if p % 10 not in (3, 4)]
    if check(len(streams) == 2 and len(a) == 1 and len(v) == 1, "both.avi: an audio and a video stream"):
        check(a[0]["codec_name"] == "mp3" and a[0]["codec_tag_string"] == "U[0][0][0]" and
              a[0]["sample_rate"] == "44100" and a[0]["channels"] == 2, "both.avi: MP3, tag 0x55, 44100 Hz stereo")
        sizes = sum(int(p["size"]) for p in packets(path, "a", "size"))
        check(int(a[0]["nb_frames"]) == sizes, f"both.avi: audio length {a[0]['nb_frames']} = bytes stored {sizes}")
        check(v[0]["width"] == 160 and v[0]["height"] == 120 and v[0]["r_frame_rate"] == "15/1" and
              v[0]["nb_frames"] == "60" and abs(float(v[0]["duration"]) - 4.0) < 1e-3, "both.avi: 160x120, 15 fps, 4 s")
        dts = [int(p["dts"]) for p in packets(path, "v")]
        check(dts == written, f"both.avi: {len(dts)} frames at the written positions")
        samples = audio_samples(path)
        check(4 * 44100 <= samples <= 4 * 44100 + 3 * 1152, f"both.avi: {samples} sound samples decoded (4 s)")
        rc, _, raw = decode(path, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "bgra", "-vsync", "passthrough", "-")
        size = 160 * 120 * 4
        frames = [raw[i:i + size] for i in range(0, len(raw), size)]
        check(rc == 0 and len(frames) == 48 and all(f == frame_bytes(160, 120, p) for f, p in zip(frames, written)),
              "both.avi: every decoded frame is byte-exact")
    decodes_cleanly(path)
    gstreamer_plays(path, 48)

    # odml.avi: small RIFFs, read whole.
    path = os.path.join(out_dir, "odml.avi")
    types = riff_types(path)
    check(len(types) >= 20 and types[0] == b"AVI " and all(t == b"AVIX" for t in types[1:]),
          f"odml.avi: {len(types)} RIFFs, the first 'AVI ', the rest 'AVIX'")
    streams, err = probe(path)
    v, a = by_type(streams, "video"), by_type(streams, "audio")
    if check(len(v) == 1 and len(a) == 1, "odml.avi: both streams"):
        dts = [int(p["dts"]) for p in packets(path, "v")]
        check(dts == list(range(450)), f"odml.avi: ffmpeg reads all {len(dts)} of 450 frames across the RIFFs")
        check(v[0]["nb_frames"] == "450", "odml.avi: the stream header counts every frame of every RIFF")
        samples = audio_samples(path)
        # Not flushed: LAME still holds up to two frames of the last second.
        check(30 * 44100 - 3 * 1152 <= samples <= 30 * 44100 + 1152, f"odml.avi: {samples} sound samples (30 s) decoded")
    decodes_cleanly(path)
    gstreamer_plays(path, 450)

    # stress-*.avi: two writer threads at full speed.
    names = sorted(n for n in os.listdir(out_dir) if n.startswith("stress-"))
    good = 0
    for name in names:
        path = os.path.join(out_dir, name)
        streams, err = probe(path)
        v, a = by_type(streams, "video"), by_type(streams, "audio")
        rc, derr, _ = decode(path, "-f", "null", "-")
        if (len(v) == 1 and len(a) == 1 and v[0]["nb_read_packets"] == "300" and v[0]["nb_frames"] == "300"
            and rc == 0 and not derr.strip() and not err.strip()):
            good += 1
        else:
            print(f"     {name}: {streams} {err} {derr}")
    check(names and good == len(names), f"stress: {good} of {len(names)} files read and decode with both streams")
    if names:
        gstreamer_plays(os.path.join(out_dir, names[0]), 300)

    # Every file the service test wrote, including those only its own reader checked.
    names = sorted(n for n in os.listdir(out_dir) if n.endswith(".avi"))
    unread = []
    for name in names:
        path = os.path.join(out_dir, name)
        streams, err = probe(path)
        rc, derr, _ = decode(path, "-f", "null", "-")
        if not (streams and not err.strip() and rc == 0 and not derr.strip()):
            unread.append(name)
            print(f"     {name}: {err.strip()} {derr.strip()}")
    # The service test writes codec.avi, both.avi, odml.avi and the stress files at least.
    check(len(names) >= 4 and not unread,
          f"{len(names) - len(unread)} of {len(names)} files of the service test read with ffprobe and decode "
          f"with ffmpeg{': not ' + ', '.join(unread) if unread else ''}")

    # x264.avi: the real driver, when it was there.
    path = os.path.join(out_dir, "x264.avi")
    if not os.path.exists(path):
        print("skip x264.avi (no driver)")
        return
    streams, err = probe(path)
    v, a = by_type(streams, "video"), by_type(streams, "audio")
    written = [p for p in range(90) if p not in (7, 8, 40)]
    if check(len(v) == 1 and len(a) == 1, "x264.avi: both streams"):
        check(v[0]["codec_name"] == "h264" and v[0]["codec_tag_string"] == "X264" and v[0]["width"] == 320 and
              v[0]["r_frame_rate"] == "15/1" and v[0]["nb_frames"] == "90", "x264.avi: H.264, tag X264, 15 fps, 90 positions")
        pk = packets(path, "v")
        check([int(p["dts"]) for p in pk] == written, f"x264.avi: {len(pk)} frames at the written positions")
        keys = [int(p["dts"]) for p in pk if p["flags"].startswith("K")]
        check(keys == [0, 15, 30, 45, 60, 75], f"x264.avi: key frames at {keys} (every 15 positions)")
        out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=key_frame",
                              "-of", "json", path], capture_output=True, text=True, timeout=300)
        decoded_keys = [f["key_frame"] for f in json.loads(out.stdout or "{}").get("frames", [])]
        check(decoded_keys == [1 if p["flags"].startswith("K") else 0 for p in pk],
              "x264.avi: the index's key flags are the codec's (decoded key frames match)")
    decodes_cleanly(path)
    gstreamer_plays(path, len(written))


def kill_test(writer, work, paced_runs, busy_runs, commit_runs):
    """Kills the writer at random moments; each file must read, holding all but the last 2 s."""
    rng = random.Random(int(os.environ.get("VANT_AVI_KILL_SEED", "1")))
    results = []
    modes = ["paced"] * paced_runs + ["busy"] * busy_runs + ["commit"] * commit_runs
    for run, mode in enumerate(modes):
        avi, log = os.path.join(work, f"kill-{run:02d}.avi"), os.path.join(work, f"kill-{run:02d}.log")
        proc = rig.spawn([rig.WINE_EXEC, writer, rig.z_path(avi), rig.z_path(log), mode], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wait for the first frame, then a random time: paced runs up to 6 s, busy runs (a
        # commit every millisecond, RIFF switches every MiB) 2.5 to 5 s.
        deadline = time.time() + 30
        while time.time() < deadline and (not os.path.exists(log) or os.path.getsize(log) == 0):
            time.sleep(0.05)
        time.sleep(rng.uniform(0.3, 6.0) if mode == "paced" else rng.uniform(2.5, 5.0))
        # commit runs: a commit after every write, most of the process's time.
        os.kill(proc.pid, signal.SIGKILL)
        rig.end(proc)
        time.sleep(0.2)
        lines = [l.split() for l in open(log).read().splitlines() if len(l.split()) == 3]
        shares = [l for l in lines if l[0] == "c"]
        lines = [l for l in lines if l[0] != "c"]
        last_tick = int(lines[-1][2]) if lines else 0
        # What had been reported written two seconds before the last report.
        due_frames = max([int(l[1]) + 1 for l in lines if l[0] == "v" and int(l[2]) <= last_tick - 2000], default=0)
        due_sound = max([int(l[1]) for l in lines if l[0] == "a" and int(l[2]) <= last_tick - 2000], default=0)
        logged_frames = max([int(l[1]) + 1 for l in lines if l[0] == "v"], default=0)
        streams, err = probe(avi)
        v, a = by_type(streams, "video"), by_type(streams, "audio")
        frames = int(v[0]["nb_read_packets"]) if v else -1
        # The headers count what the last commit took in: no more than the file holds, and no
        # less than what was written two seconds before the kill.
        counted = int(v[0].get("nb_frames", 0)) if v else -1  # absent while the length is 0
        sound = sum(int(p["size"]) for p in packets(avi, "a", "size")) if a else -1
        rc, derr, _ = decode(avi, "-f", "null", "-")
        fit = []
        riff_types(avi, fit)
        ok = (bool(v and a) and frames >= due_frames and due_frames <= counted <= frames and
              sound >= due_sound - 418 and rc == 0 and all(fit))
        gst = ""
        if shares:
            commit_us, write_us = float(shares[-1][1]), float(shares[-1][2])
            gst = f", {100 * commit_us / (commit_us + write_us):.0f}% of the time in commits"
        if mode == "paced":  # a second reader, which follows the index
            played, gst_frames = gstreamer_frames(avi)
            ok = ok and played and gst_frames >= due_frames
            gst = f", GStreamer {gst_frames}"
        results.append(ok)
        print(f"     kill {run:2d} {mode}: size {os.path.getsize(avi):9d}, RIFFs {len(riff_types(avi)):3d}, "
              f"frames read {frames}, counted {counted} (logged {logged_frames}, due {due_frames}), sound bytes {sound} "
              f"(due {due_sound}){gst} {'ok' if ok else 'FAIL ' + err + derr}", flush=True)
        if ok:
            os.remove(avi)
    check(all(results), f"kill test: {sum(results)} of {len(results)} killed writers left a file that reads, "
          "holding all but at most the last two seconds")


def full_disk_test(writer, work):
    """A file size limit stands in for a full disk: the write that fails is reported, the file
    status keeps the failure, and the file holds every frame reported written."""
    avi, log = os.path.join(work, "full.avi"), os.path.join(work, "full.log")
    limit = 3_000_000

    def cap():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # fail the write instead of killing
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    out = subprocess.run([rig.WINE_EXEC, writer, rig.z_path(avi), rig.z_path(log), "fill"], preexec_fn=cap,
                         capture_output=True, timeout=120)
    lines = [l.split() for l in open(log).read().splitlines() if len(l.split()) == 3]
    codes = {l[0]: int(l[1]) for l in lines if l[0] in "fse"}
    frames = max([int(l[1]) + 1 for l in lines if l[0] == "v"], default=0)
    check(out.returncode == 0 and "e" in codes, f"full disk: the writer ended normally (exit {out.returncode})")
    check(codes.get("f") == 0x8004406E and codes.get("s") == 0x8004406E,
          f"full disk: the failing write and the file status report AVIERR_FILEWRITE ({codes})")
    streams, err = probe(avi)
    v = by_type(streams, "video")
    read = int(v[0]["nb_read_packets"]) if v else -1
    counted = int(v[0].get("nb_frames", 0)) if v else -1
    check(os.path.getsize(avi) <= limit and read == frames and counted == frames,
          f"full disk: {os.path.getsize(avi)} bytes, {read} frames read and {counted} counted of {frames} reported written")
    decodes_cleanly(avi)


def main():
    service, writer = sys.argv[1], sys.argv[2]
    work = rig.temporary_folder("vant-avi-check-")
    try:
        env = dict(os.environ, VANT_AVI_OUT=rig.z_path(work))
        # Run beside x264vfw.dll, as the build places it.
        out = subprocess.run([rig.WINE_EXEC, service], cwd=os.path.dirname(os.path.abspath(service)), env=env,
                             capture_output=True, text=True, timeout=600)
        check(out.returncode == 0, "avi_service under Wine passes and writes its files")
        if out.returncode != 0:
            print(out.stdout[-4000:])
        check_service_files(work)
        full_disk_test(writer, work)
        kill_test(writer, work, int(os.environ.get("VANT_AVI_PACED_KILLS", "10")),
                  int(os.environ.get("VANT_AVI_BUSY_KILLS", "8")), int(os.environ.get("VANT_AVI_COMMIT_KILLS", "8")))
    finally:
        if failures:
            rig.keep_folder(work)
            print(f"{len(failures)} check(s) failed; files kept in {work}")
        else:
            rig.remove_folder(work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
