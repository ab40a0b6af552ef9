"""The real program on a system whose ANSI code page is not the stored texts' 936: the row of the
rig named by VANT_RIG_ROW (cp1252: Western, cp932: Japanese; the default row: 936). Read from
outside in UTF-16 (tools/wininfo.exe --utf8): the control window's captions and lists against the
dialog template and src/res/texts.txt, the captions a recording leaves, the message boxes; a
recording into a desktop folder whose name that code page cannot hold, and Explorer's command that
selects it. The files are read with ffprobe."""
import os
import re
import shutil
import subprocess
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import wine_prefix as wp

CODE_PAGE = {'cp1252': 1252, 'cp932': 932}.get(os.environ.get('VANT_RIG_ROW', 'default'), 936)
# A desktop folder whose name the row's code page cannot hold.
FOLDER_OUTSIDE = {1252: '录像', 932: '录像 Łódź', 936: 'Łódź'}[CODE_PAGE]
DESKTOP_DEFAULT = r'%USERPROFILE%\Desktop'
VK_F9 = 0x78


def wininfo(*args, timeout=30):
    """tools/wininfo.exe with its texts in UTF-8: (exit code, lines)."""
    result = rig.wine(os.path.join(rig.BUILD_DIR, 'wininfo.exe'), '--utf8', *[str(a) for a in args], timeout=timeout)
    return result.returncode, result.stdout.decode('utf-8', errors='replace').splitlines()


def text_of(window, control_id):
    code, lines = wininfo('text', hex(window.handle), control_id)
    return lines[0] if code == 0 and lines else None


def caption_of(window):
    code, lines = wininfo('info', hex(window.handle))
    return lines[0].split('\t')[2] if code == 0 and lines else None


def combo_entries(window, control_id):
    code, lines = wininfo('combo', hex(window.handle), control_id)
    return lines[1:] if code == 0 else None


def message_boxes():
    """(handle, caption, text, pid) of every visible message box, texts read in UTF-16."""
    code, lines = wininfo('msgboxes')
    boxes = []
    for line in lines:
        f = line.split('\t')
        if len(f) >= 4:
            boxes.append((int(f[0], 16), f[1], f[2], int(f[3])))
    return boxes


class Watch:
    """Every text a control shows for a while, read in UTF-16 (wininfo --utf8 watch): catches the
    captions that stand only for moments. Started before the action."""

    def __init__(self, window, control_id, milliseconds):
        self.process = rig.spawn([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'wininfo.exe'), '--utf8', 'watch',
                                hex(window.handle), str(control_id), str(milliseconds)], env=rig.rig_env(),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reader = rig.LineReader(self.process.stdout)
        self.ready = self.reader.readline(60) == 'ready'

    def texts(self, timeout=60):
        lines = self.reader.rest(timeout).splitlines()
        rig.end(self.process)
        return [line.split('\t', 1)[1] for line in lines if '\t' in line]


def template_captions():
    """{control id: caption} of the control window's template (src/res/vant.rc and resource.h)."""
    res = os.path.join(rig.SOURCE_DIR, 'src', 'res')
    with open(os.path.join(res, 'resource.h'), encoding='utf-8') as f:
        ids = dict(re.findall(r'#define\s+(IDC_\w+)\s+(\d+)', f.read()))
    with open(os.path.join(res, 'vant.rc'), encoding='utf-8') as f:
        found = re.findall(r'^\s*(?:PUSHBUTTON|CONTROL|LTEXT)\s+"([^"]*)",\s*(IDC_\w+)', f.read(), re.M)
    return {int(ids[name]): text for text, name in found}


def finished(window):
    return (text_of(window, rec.IDC_STOP) == rec.decoded_text('StopAfterRecording') and
            text_of(window, rec.IDC_START) == rec.decoded_text('StartAfterRecording'))


def start_without_sound(test):
    p, w = rec.start_parked(test)
    if desk.check_state(w, rec.IDC_RECORD_SOUND) == 1:
        desk.wininfo('click', hex(w.handle), rec.IDC_RECORD_SOUND)
    test.assertTrue(rig.wait_for(lambda: desk.check_state(w, rec.IDC_RECORD_SOUND) == 0, 5), 'sound could not be turned off')
    return p, w


def record_seconds(test, window, seconds):
    """Start, `seconds` on the Start button's count, Stop, and the file finished."""
    desk.click_control(window, rec.IDC_START)
    test.assertTrue(rig.wait_for(lambda: text_of(window, rec.IDC_START) == f'0:{seconds}', seconds + 10, 0.1),
                    text_of(window, rec.IDC_START))
    desk.click_control(window, rec.IDC_STOP)
    test.assertTrue(rig.wait_for(lambda: finished(window), 30),
                    (text_of(window, rec.IDC_START), text_of(window, rec.IDC_STOP)))


def set_desktop_folder(path):
    """The desktop folder of the prefix's user (REG_EXPAND_SZ), written through a UTF-16 .reg
    file: reg.exe's arguments and output go through the code page, which cannot hold the name."""
    data = ','.join(f'{b:02x}' for b in (path + '\0').encode('utf-16-le'))
    key = wp.SHELL_FOLDERS.replace('HKCU', 'HKEY_CURRENT_USER')
    reg = os.path.join(wp.drive_c(), 'vant-desktop-folder.reg')
    with open(reg, 'w', encoding='utf-16') as f:
        f.write(f'Windows Registry Editor Version 5.00\r\n\r\n[{key}]\r\n"Desktop"=hex(2):{data}\r\n')
    try:
        rig.wine('regedit', '/S', 'C:\\vant-desktop-folder.reg', check=True)
    finally:
        os.remove(reg)


def setUpModule():
    """Puts back what a run that was killed before its clean-up left changed in the prefix, and
    makes sure the row's rig has the code page it is named after."""
    code, lines = wininfo('codepage')
    assert code == 0 and lines == [str(CODE_PAGE)], f'the rig runs Wine under code page {lines}, not {CODE_PAGE}'

    desktop = wp.reg_query(wp.SHELL_FOLDERS, 'Desktop')
    if desktop and desktop[1] != DESKTOP_DEFAULT:
        wp.reg_set(wp.SHELL_FOLDERS, 'Desktop', 'REG_EXPAND_SZ', DESKTOP_DEFAULT)


@unittest.skipIf(CODE_PAGE == 936, 'under 936 the rest of the suite reads every text')
class TextsTest(unittest.TestCase):
    def test_window_lists_and_recording_captions_read_as_written(self):
        p, w = start_without_sound(self)
        self.assertEqual(caption_of(w), rec.CAPTION)
        for control_id, caption in sorted(template_captions().items()):
            with self.subTest(control=control_id):
                self.assertEqual(text_of(w, control_id), caption)
        self.assertEqual(combo_entries(w, 1008),
                         [rec.decoded_text(n) for n in ('RateSlow', 'RateNormal', 'RateFast')])
        for list_id in (1004, 1006):
            self.assertEqual(combo_entries(w, list_id), [rec.decoded_text('HotKeyNone'), 'Ctrl', 'Alt', 'Shift'])
        for list_id in (1005, 1007):
            self.assertEqual(combo_entries(w, list_id)[:2], [rec.decoded_text('HotKeyNone'), 'F1'])

        before = rec.desktop_recordings()
        watch = Watch(w, rec.IDC_START, 8000)
        self.assertTrue(watch.ready)
        record_seconds(self, w, 2)
        # Stop's caption stood there for a moment.
        seen = watch.texts()
        self.assertIn(rec.decoded_text('StopCaption'), seen)
        self.assertEqual(seen[-1], rec.decoded_text('StartAfterRecording'), seen)
        made = sorted(rec.desktop_recordings() - before)
        self.assertEqual(len(made), 1, made)
        self.assertRegex(os.path.basename(made[0]), rec.NAME_PATTERN)
        self.assertGreaterEqual(media.written_frames(made[0]), 10)
        self.assertEqual(message_boxes(), [])
        self.assertEqual(p.close(), 0)

    def test_message_boxes_read_as_written(self):
        # A notice that fills in a key's name, over a window that goes on working.
        holder = desk.KeyHolder(VK_F9, 10)
        self.addCleanup(holder.end)
        self.assertEqual(holder.state, 'held')
        p = rec.Program()
        self.addCleanup(rec.close_program, p)
        self.assertIsNotNone(p.wait_window())
        boxes = rig.wait_for(message_boxes, 10)
        self.assertEqual([(caption, text) for _, caption, text, _ in boxes],
                         [('Vant Recorder', rec.decoded_text('HotKeyTaken').replace('%s', 'Ctrl+F9'))])
        desk.post(boxes[0][0], desk.WM_CLOSE)
        # Closed a second after its start: in a prefix booted for the first time on a busy two-core
        # machine the program once took over 30 s to end here; it must end, with 0.
        self.assertEqual(p.close(timeout=90), 0)

        # The fatal one: no codec driver file beside the program.
        p = rec.Program(with_driver=False)
        self.addCleanup(p.kill)
        boxes = rig.wait_for(message_boxes, 20)
        self.assertEqual([(caption, text) for _, caption, text, _ in boxes],
                         [('Vant Recorder', rec.decoded_text('MissingDriver'))])
        desk.post(boxes[0][0], desk.WM_CLOSE)
        self.assertEqual(p.wait_exit(20), 1)


class DesktopFolderOutsideTheCodePageTest(unittest.TestCase):
    def test_recording_lands_there_and_the_view_link_selects_it(self):
        self.assertIn('?', FOLDER_OUTSIDE.encode(f'cp{CODE_PAGE}', 'replace').decode(f'cp{CODE_PAGE}'),
                      'a name the code page cannot hold')
        user = wp.wine_user()
        folder = os.path.join(wp.drive_c(), 'users', user, FOLDER_OUTSIDE)
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, folder, True)
        wine_folder = f'C:\\users\\{user}\\{FOLDER_OUTSIDE}'
        self.addCleanup(set_desktop_folder, DESKTOP_DEFAULT)
        set_desktop_folder(wine_folder)
        usual = rec.desktop_recordings()
        p, w = start_without_sound(self)
        explorer = rec.StandIn(p.workdir, 'explorer.exe')
        t0 = time.time()
        record_seconds(self, w, 2)
        self.assertEqual(message_boxes(), [])
        made = os.listdir(folder)
        self.assertEqual(len(made), 1, made)
        name = made[0]
        self.assertRegex(name, rec.NAME_PATTERN)
        self.assertLess(abs(time.mktime(time.strptime(name[:19], '%Y-%m-%d %H-%M-%S')) - t0), 3)
        self.assertEqual(rec.desktop_recordings(), usual, 'nothing on the usual desktop')
        self.assertGreaterEqual(media.written_frames(os.path.join(folder, name)), 10)

        desk.click_control(w, rec.IDC_VIEW_RECORDING)
        log = os.path.join(p.workdir, 'explorer-command-utf8.txt')
        self.assertTrue(rig.wait_for(lambda: os.path.exists(log) and os.path.getsize(log) > 0, 15),
                        'the view link ran no explorer')
        with open(log, encoding='utf-8') as f:
            command = f.read().strip()
        print('command:', command)
        self.assertTrue(command.endswith(' /select,"' + wine_folder + '\\' + name + '"'), command)
        self.assertEqual(p.close(), 0)


if __name__ == '__main__':
    unittest.main(verbosity=2)
