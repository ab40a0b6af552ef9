"""Recordings never replace a file: two recordings started within one second get two files, the
second named with " (2)" before ".avi"; a file that already has a recording's name is left as it
was. The real program under Wine, started and stopped with the hot-key message."""
import glob
import os
import re
import shutil
import tempfile
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import wine_prefix as wp


NAME = re.compile(r'^(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d)( \((\d+)\))?\.avi$')


def all_recordings():
    return set(glob.glob(os.path.join(wp.desktop_dir(), '*.avi')))


class RecordingNamesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='vant-names-')
        self.addCleanup(shutil.rmtree, self.work, True)
        self.made = set()
        self.addCleanup(self.remove_made)
        self.p, self.w = rec.start_parked(self)
        if desk.check_state(self.w, rec.IDC_RECORD_SOUND) == 1:
            desk.wininfo('click', hex(self.w.handle), rec.IDC_RECORD_SOUND)
        code, lines = desk.wininfo('atom', 'hotkeyqorvam')
        self.start_id = int(lines[0], 0)
        code, lines = desk.wininfo('atom', 'hotkeyqorvam2')
        self.stop_id = int(lines[0], 0)

    def remove_made(self):
        for path in self.made:
            if os.path.exists(path):
                os.remove(path)

    def finished(self, new, count):
        """The new files once `count` of them exist and all are released."""
        def done():
            files = all_recordings() - new
            return files if len(files) >= count and not any(rig.held_open(f) for f in files) else None
        return rig.wait_for(done, 30, 0.1)

    def test_two_recordings_in_one_second_give_two_files(self):
        # A warm-up recording: the first one of a run loads the grabbers and the driver.
        before = all_recordings()
        self.assertTrue(desk.post(self.w, desk.WM_HOTKEY, self.start_id))
        time.sleep(1.0)
        self.assertTrue(desk.post(self.w, desk.WM_HOTKEY, self.stop_id))
        self.made |= self.finished(before, 1) or set()
        time.sleep(1.0)

        same_second = None
        for attempt in range(6):
            before = all_recordings()
            # From just after a second begins, so that both names are likely to fall in it.
            time.sleep(1.02 - time.time() % 1.0)
            for message in (self.start_id, self.stop_id, self.start_id):
                self.assertTrue(desk.post(self.w, desk.WM_HOTKEY, message))
            # The second Start waits for the first recording to end; its Stop must come after it.
            self.assertTrue(rig.wait_for(lambda: len(all_recordings() - before) >= 2, 20, 0.05), 'a second file')
            self.assertTrue(desk.post(self.w, desk.WM_HOTKEY, self.stop_id))
            new = self.finished(before, 2)
            self.assertIsNotNone(new, 'two recordings, two files')
            self.made |= new
            self.assertEqual(len(new), 2, new)
            parts = [NAME.match(os.path.basename(f)) for f in new]
            self.assertTrue(all(parts), new)
            parts.sort(key=lambda m: (m.group(1), int(m.group(3) or 1)))
            names = [m.group(0) for m in parts]
            print(f'attempt {attempt + 1}: {names}')
            if parts[0].group(1) == parts[1].group(1):
                # The first keeps the plain name; the second gets the number.
                self.assertEqual((parts[0].group(2), parts[1].group(3)), (None, '2'), names)
                same_second = new
                break
            self.assertEqual((parts[0].group(2), parts[1].group(2)), (None, None), names)
            time.sleep(0.5)
        self.assertIsNotNone(same_second, 'no two recordings fell in one second in six attempts')
        for path in same_second:
            info = media.ffprobe(path)
            streams = info.get('streams', [])
            self.assertEqual([s['codec_type'] for s in streams], ['video'], path)
            # A Stop that comes during the set-up leaves a valid file without frames, which ffmpeg
            # has nothing to decode in (it says it cannot tell the stream's format).
            if int(streams[0].get('nb_frames') or 0) > 0:
                self.assertEqual(media.decode_errors(path), '', path)
        self.assertEqual(desk.message_boxes(), [])
        self.assertEqual(self.p.close(), 0)

    def test_a_file_with_the_name_of_a_new_recording_is_left_alone(self):
        # Files in the way for each of the next seconds: whichever second the recording starts in,
        # its plain name is taken.
        start = int(time.time())
        decoys = {}
        for t in range(start, start + 8):
            path = os.path.join(wp.desktop_dir(), time.strftime('%Y-%m-%d %H-%M-%S.avi', time.localtime(t)))
            if not os.path.exists(path):
                content = f'not a recording {t}\n'.encode()
                with open(path, 'wb') as f:
                    f.write(content)
                decoys[path] = content
                self.made.add(path)
        before = all_recordings()
        self.assertTrue(desk.post(self.w, desk.WM_HOTKEY, self.start_id))
        time.sleep(1.5)
        self.assertTrue(desk.post(self.w, desk.WM_HOTKEY, self.stop_id))
        new = self.finished(before, 1)
        self.assertIsNotNone(new)
        self.made |= new
        self.assertEqual(len(new), 1, new)
        name = os.path.basename(next(iter(new)))
        m = NAME.match(name)
        self.assertTrue(m and m.group(3) == '2', name)
        self.assertIn(m.group(1) + '.avi', {os.path.basename(d) for d in decoys}, name)
        for path, content in decoys.items():
            with open(path, 'rb') as f:
                self.assertEqual(f.read(), content, f'{path} was replaced')
        self.assertEqual(media.decode_errors(next(iter(new))), '')
        self.assertEqual(desk.message_boxes(), [])
        self.assertEqual(self.p.close(), 0)


if __name__ == '__main__':
    unittest.main()
