"""A desktop that fills up during a recording, with sound and without: a small tmpfs mounted over
the Wine user's desktop folder, a few hundred kilobytes from full, filled to the last byte from
outside while the program records. The recording ends by itself and says so at once; its file
holds every frame and the sound up to the failure, nothing half-written (ffmpeg decodes it without
a word); once space is freed, the next recording is normal."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import scene as sc
import wine_prefix as wp


MOUNT_SOURCE = 'vant-full-disk'
# Room for the set-up and a second or two of the moving scene; the rest of the tmpfs is taken
# by a filler before the recording starts.
LEAVE_FREE = 400 * 1024
TMPFS_BYTES = 8 << 20
BOX_TITLE = 'Vant Recorder'


def mounted_over(path):
    with open('/proc/mounts') as f:
        return any(l.split()[0] == MOUNT_SOURCE and l.split()[1] == path for l in f)


def unmount(path):
    for _ in range(20):
        if not mounted_over(path):
            return True
        if subprocess.run(['umount', path], capture_output=True).returncode == 0:
            continue
        time.sleep(0.25)
    # Still busy: detach it, so the desktop folder is the real one again whatever holds it.
    subprocess.run(['umount', '-l', path], capture_output=True)
    return not mounted_over(path)


def free_bytes(path):
    s = os.statvfs(path)
    return s.f_bavail * s.f_frsize


def fill(path, name, leave=0):
    """Writes a filler file until only `leave` bytes are free (0: until the disk refuses)."""
    block = b'\xa5' * (64 * 1024)
    with open(os.path.join(path, name), 'ab', buffering=0) as f:
        while True:
            room = free_bytes(path) - leave
            if leave and room <= 0:
                return
            try:
                f.write(block if room >= len(block) or not leave else block[:room])
            except OSError:
                if len(block) == 1:
                    return
                block = block[:len(block) // 2]  # the last pages, to the byte


def box_up():
    """True once the program's message box is mapped (its X window carries the box's title)."""
    return bool(desk.visible_x_windows('^%s$' % BOX_TITLE))


def stream_end(path, kind):
    """(packets, end in seconds) of the first stream of a kind: where its last packet ends."""
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', f'{kind}:0', '-show_packets', '-show_entries',
                          'packet=pts_time,dts_time,duration_time,size', '-of', 'json', path],
                         capture_output=True, timeout=60).stdout
    packets = [p for p in json.loads(out or b'{}').get('packets', []) if int(p.get('size', 0)) > 0]
    if not packets:
        return 0, 0.0
    last = packets[-1]
    start = last.get('pts_time', last.get('dts_time', 'N/A'))
    duration = last.get('duration_time', 'N/A')
    return len(packets), (float(start) if start != 'N/A' else 0.0) + (float(duration) if duration != 'N/A' else 0.0)


def late_bytes(path, after):
    """Bytes of the video packets that start after `after` seconds."""
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_packets', '-show_entries',
                          'packet=pts_time,dts_time,size', '-of', 'json', path], capture_output=True, timeout=60).stdout
    total = 0
    for p in json.loads(out or b'{}').get('packets', []):
        start = p.get('pts_time', p.get('dts_time', 'N/A'))
        if start != 'N/A' and float(start) > after:
            total += int(p.get('size', 0))
    return total


class FullDiskTest(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest('mounting the small file system over the desktop needs root')
        self.work = tempfile.mkdtemp(prefix='vant-full-disk-')
        self.addCleanup(shutil.rmtree, self.work, True)
        self.desktop = wp.desktop_dir()
        # An interrupted run may have left its file system over the desktop.
        self.assertTrue(unmount(self.desktop), 'a leftover file system over the desktop stays mounted')
        for x in desk.windows():
            if x.class_name == 'vant_video_scene':
                desk.post(x.handle, desk.WM_CLOSE)
        self.scene = sc.Scene()
        self.addCleanup(self.scene.close)
        subprocess.run(['mount', '-t', 'tmpfs', '-o', f'size={TMPFS_BYTES},mode=0777', MOUNT_SOURCE, self.desktop],
                       check=True, timeout=30)
        self.addCleanup(lambda: self.assertTrue(unmount(self.desktop), 'the desktop is the real folder again'))

    def keep(self, path):
        """A copy outside the small file system, which goes away with the test."""
        copy = os.path.join(self.work, os.path.basename(path))
        shutil.copy(path, copy)
        return copy

    def start(self, sound):
        p, w = rec.start_parked(self)
        if (desk.check_state(w, rec.IDC_RECORD_SOUND) == 1) != sound:
            desk.wininfo('click', hex(w.handle), rec.IDC_RECORD_SOUND)
        self.assertEqual(desk.check_state(w, rec.IDC_RECORD_SOUND), 1 if sound else 0)
        rig.xdotool('mousemove', w.left + 30, w.top + w.height - 10)
        time.sleep(0.3)
        rig.xdotool('mousemove', *sc.POINTER)
        return p, w

    def recordings(self):
        return {os.path.join(self.desktop, n) for n in os.listdir(self.desktop) if n.endswith('.avi')}

    def check_full_disk(self, sound):
        fill(self.desktop, 'filler', LEAVE_FREE)
        p, w = self.start(sound)
        before = self.recordings()
        t0 = time.time()
        self.assertTrue(rec.hot_key(w, 'hotkeyqorvam'))
        new = rig.wait_for(lambda: self.recordings() - before, 10, 0.05)
        self.assertEqual(len(new), 1, new)
        path = new.pop()
        # Recording for real: frames (and with sound its first second) in the file.
        self.assertTrue(rig.wait_for(lambda: os.path.getsize(path) > 60 * 1024, 20, 0.05), 'the recording grows')
        time.sleep(1.2)
        self.assertFalse(box_up())
        full_at = time.time()
        fill(self.desktop, 'filler-2')
        self.assertLess(free_bytes(self.desktop), 4096, 'the disk is full')
        shown = rig.wait_for(box_up, 10, 0.01)
        shown_after = time.time() - full_at
        told = f'message {shown_after:.2f} s after the disk filled' if shown else 'no message within 10 s'
        print(f'{"with" if sound else "without"} sound: {told} ({full_at - t0:.2f} s into the recording)')
        self.assertTrue(shown, 'the write failure is told at once, without Stop')
        self.assertLess(shown_after, 3.0, 'the recording ends by itself about as fast as Stop ends it')
        boxes = desk.message_boxes()
        self.assertEqual([b[2] for b in boxes], [rec.decoded_text('RecordingWriteFailed')], boxes)
        # The recording is over: its file is released and grows no more.
        size = os.path.getsize(path)
        time.sleep(1.0)
        self.assertEqual(os.path.getsize(path), size, 'the file is finished')
        self.assertFalse(rig.held_open(path), 'the file is released')
        copy = self.keep(path)
        desk.post(boxes[0][0], desk.WM_CLOSE)
        self.assertTrue(rig.wait_for(lambda: not box_up(), 10, 0.05))

        errors = media.decode_errors(copy)
        self.assertEqual(errors, '', 'ffmpeg decodes every frame and all sound without a word')
        frames, video_end = stream_end(copy, 'v')
        recorded_for = full_at - t0
        print(f'  file: {os.path.getsize(copy)} bytes, {frames} frames, picture to {video_end:.2f} s')
        # Every frame up to the failure: the set-up before the first frame takes up to a second.
        self.assertGreater(video_end, recorded_for - 1.5)
        # The file system is full to its last page, but the file's own last page may still take a
        # few small frames (a still screen codes to a few hundred bytes a frame): what comes after
        # the fill fits in that slack, or the recording would not have ended by itself.
        late = late_bytes(copy, recorded_for + 0.5)
        print(f'  {late} bytes of picture after the fill')
        self.assertLess(late, 2 * 4096, 'nothing after the disk filled but what fits in its last pages')
        if sound:
            packets, sound_end = stream_end(copy, 'a')
            print(f'  sound to {sound_end:.2f} s in {packets} packets')
            # Sound is written a second at a time: the second in progress at the failure is lost.
            self.assertGreater(sound_end, video_end - 1.6)
            self.assertLess(sound_end, video_end + 0.6)

        # The window's return to idle is not looked at here: a Stop does it, and is ignored by a
        # window that has gone back to idle by itself.
        self.assertTrue(rec.hot_key(w, 'hotkeyqorvam2'))
        time.sleep(0.5)
        start_text = rec.decoded_text('StartAfterRecording')

        # Space freed: the next recording is normal.
        os.remove(os.path.join(self.desktop, 'filler-2'))
        os.remove(os.path.join(self.desktop, 'filler'))
        before = self.recordings()
        t1 = time.time()
        self.assertTrue(rec.hot_key(w, 'hotkeyqorvam'))
        time.sleep(3.0)
        self.assertTrue(rec.hot_key(w, 'hotkeyqorvam2'))
        stop_text = rec.decoded_text('StopAfterRecording')
        self.assertTrue(rig.wait_for(lambda: desk.control_text(w, rec.IDC_STOP) == stop_text and
                                     desk.control_text(w, rec.IDC_START) == start_text, 30))
        again = self.recordings() - before
        self.assertEqual(len(again), 1, again)
        again = again.pop()
        self.assertIn(os.path.basename(again), rec.names_between(t1, t1 + 1))
        self.assertEqual(desk.message_boxes(), [])
        second = self.keep(again)
        self.assertEqual(media.decode_errors(second), '')
        frames, video_end = stream_end(second, 'v')
        print(f'  after freeing space: {frames} frames, picture to {video_end:.2f} s')
        self.assertGreater(frames, 25)
        if sound:
            self.assertGreater(stream_end(second, 'a')[1], video_end - 0.5)
        self.assertEqual(p.close(), 0)

    def test_disk_full_before_the_start_leaves_no_file(self):
        fill(self.desktop, 'filler')
        p, w = self.start(False)
        before = self.recordings()
        self.assertTrue(rec.hot_key(w, 'hotkeyqorvam'))
        self.assertTrue(rig.wait_for(box_up, 20, 0.05), 'the file cannot be made: a message')
        boxes = desk.message_boxes()
        self.assertEqual([b[2] for b in boxes], [rec.decoded_text('FileCreateFailed')], boxes)
        self.assertEqual(self.recordings() - before, set(), 'the file that could not be started is removed')
        for box in boxes:
            desk.post(box[0], desk.WM_CLOSE)
        p.wait_exit(20)

    def test_without_sound(self):
        self.check_full_disk(False)

    def test_with_sound(self):
        self.check_full_disk(True)


if __name__ == '__main__':
    unittest.main()
