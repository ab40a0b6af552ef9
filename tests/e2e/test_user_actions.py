"""What users do with the real program under Wine, driven from outside: the hot keys while another
program has the focus (the recorder behind it, or in the tray), a frame rate chosen in the
frame-rate list, a desktop folder with Chinese characters in its path, and the web link opened
through the shell (the registered browser, or the fallback when the registration fails). The
files are read with ffprobe and ffmpeg."""
import os
import shutil
import time
import unittest

import controlslib as c
import userslib as u
import vantlib as v

WEB_ADDRESS = 'http://www.vant-recorder.example'
IDC_FRAME_RATE = 1008
CHINESE_FOLDER = '录像 测试'
WEB_FOLDER_PREFIX = 'vant-web-'
HTTP_COMMAND = r'HKLM\Software\Classes\http\shell\open\command'
CURRENT_VERSION = r'HKLM\Software\Microsoft\Windows\CurrentVersion'
# What the prefix holds before these tests change it.
DESKTOP_DEFAULT = r'%USERPROFILE%\Desktop'
PROGRAM_FILES_DEFAULT = r'C:\Program Files'
HTTP_DEFAULT = r'"C:\windows\system32\winebrowser.exe" "%1"'


def setUpModule():
    """Puts back what a run that was killed before its clean-up left changed in the prefix."""
    desktop = u.reg_query(u.SHELL_FOLDERS, 'Desktop')
    if desktop and CHINESE_FOLDER in desktop[1]:
        u.reg_set(u.SHELL_FOLDERS, 'Desktop', 'REG_EXPAND_SZ', DESKTOP_DEFAULT)
    shutil.rmtree(os.path.join(u.drive_c(), 'users', u.wine_user(), CHINESE_FOLDER), True)
    programs = u.reg_query(CURRENT_VERSION, 'ProgramFilesDir')
    if programs and WEB_FOLDER_PREFIX in programs[1]:
        u.reg_set(CURRENT_VERSION, 'ProgramFilesDir', 'REG_SZ', PROGRAM_FILES_DEFAULT)
    http = u.reg_query(HTTP_COMMAND, None)
    if http is None or WEB_FOLDER_PREFIX in http[1] or 'C:\\missing\\' in http[1]:
        u.reg_set(HTTP_COMMAND, None, 'REG_SZ', HTTP_DEFAULT)


def start_without_sound(test):
    p, w = c.start_parked(test)
    if v.check_state(w, c.IDC_RECORD_SOUND) == 1:
        v.wininfo('click', hex(w.handle), c.IDC_RECORD_SOUND)
    test.assertTrue(v.wait_for(lambda: v.check_state(w, c.IDC_RECORD_SOUND) == 0, 5), 'sound could not be turned off')
    return p, w


def names_between(t0, t1):
    return {time.strftime('%Y-%m-%d %H-%M-%S.avi', time.localtime(t)) for t in range(int(t0) - 1, int(t1) + 2)}


class HotKeysFromAnotherProgramTest(unittest.TestCase):
    def test_ctrl_f9_and_ctrl_f10_reach_the_recorder_behind_another_program_and_in_the_tray(self):
        p, w = start_without_sound(self)
        other = u.OtherProgram(self)
        # Over the recorder's window, clear of the tray window in the top left corner.
        v.wininfo('move', hex(other.handle), 300, 200)
        before = c.desktop_recordings()
        width, height = u.screen_size()
        for place in ('behind', 'tray'):
            with self.subTest(place=place):
                if place == 'tray':
                    v.post(w, v.WM_SYSCOMMAND, v.SC_MINIMIZE, 0)
                    self.assertTrue(v.wait_for(lambda: not getattr(c.main_window(), 'visible', True), 10),
                                    'minimize hides the window')
                # The user clicks into the other program and works there.
                c.click_at(width // 3, height // 2)
                front = v.wait_for(lambda: (lambda f: f if f and f.handle == other.handle else None)(u.foreground()),
                                   5)
                self.assertIsNotNone(front, 'the other program has the focus: %r' % u.foreground())
                if place == 'behind':
                    order = [x.handle for x in v.windows()]
                    self.assertLess(order.index(other.handle), order.index(w.handle), 'the recorder is behind it')
                made = c.desktop_recordings()
                v.xdotool('key', 'ctrl+F9')
                self.assertTrue(u.start_text_is(w, '0:1'), 'Ctrl+F9 started nothing: %r' % c.start_text(w))
                self.assertGreater(c.red_pixels(c.tray_pixels()), 10, 'the recording icon in the tray')
                self.assertEqual(getattr(u.foreground(), 'handle', None), other.handle,
                                 'the focus stays with the other program')
                self.assertEqual(getattr(c.main_window(), 'visible', None), place == 'behind',
                                 'the window stays where it was')
                self.assertTrue(u.start_text_is(w, '0:2'))
                v.xdotool('key', 'ctrl+F10')
                self.assertTrue(v.wait_for(lambda: u.finished(w), 30), 'Ctrl+F10 did not end the recording')
                self.assertEqual(c.red_pixels(c.tray_pixels()), 0, 'the idle icon in the tray')
                new = sorted(c.desktop_recordings() - made)
                self.assertEqual(len(new), 1, new)
                s = u.video_stream(self, new[0])
                self.assertEqual((s['width'], s['height']), (width, height))
                frames = u.written_frames(new[0])
                print(f'{place}: {os.path.basename(new[0])}: {frames} frames')
                self.assertGreaterEqual(frames, 10, 'about two seconds of frames')
        self.assertEqual(len(c.desktop_recordings() - before), 2)
        self.assertEqual(v.message_boxes(), [])
        self.assertEqual(p.close(), 0)


class FrameRateChoiceTest(unittest.TestCase):
    # The list is hidden: it takes no clicks, but its keys work as on a visible list.
    CASES = (
        ('Up from the start selection', [u.VK_UP], 0, 8),
        ('Down from the start selection', [u.VK_DOWN], 2, 25),
        ('Down past the last entry', [u.VK_DOWN, u.VK_DOWN, u.VK_DOWN], 2, 25),
    )
    SECONDS = 4.0

    def test_the_file_follows_the_rate_chosen_in_the_list(self):
        for name, keys, position, fps in self.CASES:
            with self.subTest(name):
                try:
                    self.record_at_the_chosen_rate(name, keys, position, fps)
                finally:
                    # Each row ends its program and puts back what it changed, also when it failed.
                    self.doCleanups()

    def record_at_the_chosen_rate(self, name, keys, position, fps):
        p, w = start_without_sound(self)
        rates = c.item(w, IDC_FRAME_RATE)
        self.assertIsNotNone(rates, 'no frame-rate list')
        self.assertEqual(v.combo(w, IDC_FRAME_RATE)[0], 1, 'position 1 (15 per second) at start-up')
        for key in keys:
            v.post(rates.handle, u.WM_KEYDOWN, key, 1)
            v.post(rates.handle, u.WM_KEYUP, key, 0xC0000001)
        self.assertTrue(v.wait_for(lambda: v.combo(w, IDC_FRAME_RATE)[0] == position, 5),
                        'the keys chose %r' % (v.combo(w, IDC_FRAME_RATE),))
        made = c.desktop_recordings()
        c.click_control(w, c.IDC_START)
        t0 = time.time()
        self.assertTrue(u.start_text_is(w, '0:1'), c.start_text(w))
        time.sleep(max(0.0, self.SECONDS - (time.time() - t0)))
        c.click_control(w, c.IDC_STOP)
        elapsed = time.time() - t0
        self.assertTrue(v.wait_for(lambda: u.finished(w), 30))
        new = sorted(c.desktop_recordings() - made)
        self.assertEqual(len(new), 1, new)
        s = u.video_stream(self, new[0])
        frames = u.written_frames(new[0])
        positions = int(s.get('nb_frames') or 0)
        print(f'{name}: {fps}/s chosen, {s["r_frame_rate"]} in the file, {frames} frames written of '
              f'{positions} positions in {elapsed:.2f} s')
        self.assertEqual(s['r_frame_rate'], f'{fps}/1')
        # The set-up (grabber proof, encoder) comes before the first frame: up to 2 s.
        self.assertLessEqual(positions, fps * (elapsed + 0.5))
        self.assertGreaterEqual(frames, fps * (elapsed - 2.0))
        self.assertGreaterEqual(frames, 0.9 * positions, 'the grid of the chosen rate is filled')
        self.assertEqual(p.close(), 0)


class ChineseDesktopFolderTest(unittest.TestCase):
    def test_recording_lands_in_a_desktop_folder_named_in_chinese_and_the_view_link_selects_it(self):
        user = u.wine_user()
        folder = os.path.join(u.drive_c(), 'users', user, CHINESE_FOLDER)
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, folder, True)
        wine_folder = f'C:\\users\\{user}\\{CHINESE_FOLDER}'
        u.reg_override(self, u.SHELL_FOLDERS, 'Desktop', 'REG_EXPAND_SZ', wine_folder)
        usual = c.desktop_recordings()
        p, w = start_without_sound(self)
        explorer = u.StandIn(p.workdir, 'explorer.exe')
        c.click_control(w, c.IDC_START)
        t0 = time.time()
        self.assertTrue(u.start_text_is(w, '0:2'), c.start_text(w))
        c.click_control(w, c.IDC_STOP)
        self.assertTrue(v.wait_for(lambda: u.finished(w), 30))
        self.assertEqual(v.message_boxes(), [])
        made = os.listdir(folder)
        self.assertEqual(len(made), 1, made)
        name = made[0]
        self.assertRegex(name, u.NAME_PATTERN)
        self.assertIn(name, names_between(t0, t0 + 1), 'named after the start time')
        self.assertEqual(c.desktop_recordings(), usual, 'nothing on the usual desktop')
        self.assertGreaterEqual(u.written_frames(os.path.join(folder, name)), 10)

        c.click_control(w, c.IDC_VIEW_RECORDING)
        command = explorer.wait_command()
        self.assertTrue(command, 'the view link ran no explorer')
        print('command:', command[0])
        self.assertTrue(command[0].endswith(' /select,"' + wine_folder + '\\' + name + '"'), command)
        self.assertEqual(p.close(), 0)


class WebLinkTest(unittest.TestCase):
    def test_the_web_link_opens_the_address_through_the_shell(self):
        # What is registered for http: the registered browser gets the address, and when it cannot
        # be started, or there is none, the fallback browser in the Program Files folder does.
        for registered in ('stand-in browser', 'missing program', 'nothing'):
            with self.subTest(registered=registered):
                try:
                    self.click_the_web_link(registered)
                finally:
                    self.doCleanups()

    def click_the_web_link(self, registered):
        folder = u.temp_folder(self, WEB_FOLDER_PREFIX)
        browser = u.StandIn(os.path.join(folder, 'browser'), 'browser.exe')
        fallback = u.StandIn(os.path.join(folder, 'Programs', 'Internet Explorer'), 'iexplore.exe')
        u.reg_override(self, CURRENT_VERSION, 'ProgramFilesDir', 'REG_SZ',
                       u.windows_path(os.path.join(folder, 'Programs')))
        if registered == 'nothing':
            u.reg_remove_key(self, HTTP_COMMAND)
        else:
            target = 'C:\\missing\\web.exe' if registered == 'missing program' else u.windows_path(browser.path)
            u.reg_override(self, HTTP_COMMAND, None, 'REG_SZ', f'"{target}" "%1"')
        p, w = c.start_parked(self)
        self.assertEqual((browser.commands(), fallback.commands()), ([], []), 'nothing opened at start-up')
        c.click_control(w, c.IDC_WEB_LINK)
        if registered == 'stand-in browser':
            self.assertTrue(browser.wait_command(), 'the registered browser was not started')
            self.assertEqual(browser.commands(), [f'"{browser_path(browser)}" "{WEB_ADDRESS}"'])
            time.sleep(1.0)
            self.assertEqual(fallback.commands(), [], 'no fallback after a success')
        else:
            self.assertTrue(fallback.wait_command(), 'the fallback browser was not started')
            self.assertEqual(fallback.commands(), [f'"{browser_path(fallback)}" {WEB_ADDRESS}'])
            self.assertEqual(browser.commands(), [])
        self.assertEqual(v.message_boxes(), [], 'nothing to tell')
        self.assertEqual(p.close(), 0)


def browser_path(stand_in):
    return u.windows_path(stand_in.path)


if __name__ == '__main__':
    unittest.main(verbosity=2)
