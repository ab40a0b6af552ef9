"""What users do with the real program under Wine, driven from outside: the hot keys while another
program has the focus (the recorder behind it, or in the tray), a frame rate chosen in the
frame-rate list, a desktop folder with Chinese characters in its path, and the web link opened
through the shell (the registered browser, or the fallback when the registration fails). The
files are read with ffprobe and ffmpeg."""
import os
import shutil
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig
import scene as sc
import wine_prefix as wp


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
    desktop = wp.reg_query(wp.SHELL_FOLDERS, 'Desktop')
    if desktop and CHINESE_FOLDER in desktop[1]:
        wp.reg_set(wp.SHELL_FOLDERS, 'Desktop', 'REG_EXPAND_SZ', DESKTOP_DEFAULT)
    shutil.rmtree(os.path.join(wp.drive_c(), 'users', wp.wine_user(), CHINESE_FOLDER), True)
    programs = wp.reg_query(CURRENT_VERSION, 'ProgramFilesDir')
    if programs and WEB_FOLDER_PREFIX in programs[1]:
        wp.reg_set(CURRENT_VERSION, 'ProgramFilesDir', 'REG_SZ', PROGRAM_FILES_DEFAULT)
    http = wp.reg_query(HTTP_COMMAND, None)
    if http is None or WEB_FOLDER_PREFIX in http[1] or 'C:\\missing\\' in http[1]:
        wp.reg_set(HTTP_COMMAND, None, 'REG_SZ', HTTP_DEFAULT)


def start_without_sound(test):
    p, w = rec.start_parked(test)
    if desk.check_state(w, rec.IDC_RECORD_SOUND) == 1:
        desk.wininfo('click', hex(w.handle), rec.IDC_RECORD_SOUND)
    test.assertTrue(rig.wait_for(lambda: desk.check_state(w, rec.IDC_RECORD_SOUND) == 0, 5),
                    'sound could not be turned off')
    return p, w


class HotKeysFromAnotherProgramTest(unittest.TestCase):
    def test_ctrl_f9_and_ctrl_f10_reach_the_recorder_behind_another_program_and_in_the_tray(self):
        p, w = start_without_sound(self)
        other = sc.OtherProgram(self)
        # Over the recorder's window, clear of the tray window in the top left corner.
        desk.wininfo('move', hex(other.handle), 300, 200)
        before = rec.desktop_recordings()
        width, height = desk.screen_size()
        for place in ('behind', 'tray'):
            with self.subTest(place=place):
                if place == 'tray':
                    desk.post(w, desk.WM_SYSCOMMAND, desk.SC_MINIMIZE, 0)
                    self.assertTrue(rig.wait_for(lambda: not getattr(rec.main_window(), 'visible', True), 10),
                                    'minimize hides the window')
                # The user clicks into the other program and works there.
                desk.click_at(width // 3, height // 2)
                front = rig.wait_for(
                    lambda: (lambda f: f if f and f.handle == other.handle else None)(desk.foreground()), 5)
                self.assertIsNotNone(front, 'the other program has the focus: %r' % desk.foreground())
                if place == 'behind':
                    order = [x.handle for x in desk.windows()]
                    self.assertLess(order.index(other.handle), order.index(w.handle), 'the recorder is behind it')
                made = rec.desktop_recordings()
                rig.xdotool('key', 'ctrl+F9')
                # A check that fails must not leave the recording running into the next place.
                stop_left_running = lambda: None if rec.finished(w) else rec.hot_key(w, 'hotkeyqorvam2')
                self.addCleanup(stop_left_running)
                self.assertTrue(rec.recorded_for(w, 1), 'Ctrl+F9 started nothing: %r' % rec.start_text(w))
                self.assertGreater(desk.red_pixels(desk.tray_pixels()), 10, 'the recording icon in the tray')
                self.assertEqual(getattr(desk.foreground(), 'handle', None), other.handle,
                                 'the focus stays with the other program')
                self.assertEqual(getattr(rec.main_window(), 'visible', None), place == 'behind',
                                 'the window stays where it was')
                self.assertTrue(rec.recorded_for(w, 2), rec.start_text(w))
                rig.xdotool('key', 'ctrl+F10')
                self.assertTrue(rig.wait_for(lambda: rec.finished(w), 30), 'Ctrl+F10 did not end the recording')
                self.assertEqual(desk.red_pixels(desk.tray_pixels()), 0, 'the idle icon in the tray')
                new = sorted(rec.desktop_recordings() - made)
                self.assertEqual(len(new), 1, new)
                s = media.video_stream(self, new[0])
                self.assertEqual((s['width'], s['height']), (width, height))
                frames = media.written_frames(new[0])
                print(f'{place}: {os.path.basename(new[0])}: {frames} frames')
                self.assertGreaterEqual(frames, 10, 'about two seconds of frames')
        self.assertEqual(len(rec.desktop_recordings() - before), 2)
        self.assertEqual(desk.message_boxes(), [])
        self.assertEqual(p.close(), 0)


class FrameRateChoiceTest(unittest.TestCase):
    # The list is hidden: it takes no clicks, but its keys work as on a visible list.
    CASES = (
        ('Up from the start selection', [desk.VK_UP], 0, 8),
        ('Down from the start selection', [desk.VK_DOWN], 2, 25),
        ('Down past the last entry', [desk.VK_DOWN, desk.VK_DOWN, desk.VK_DOWN], 2, 25),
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
        rates = desk.item(w, IDC_FRAME_RATE)
        self.assertIsNotNone(rates, 'no frame-rate list')
        self.assertEqual(desk.combo(w, IDC_FRAME_RATE)[0], 1, 'position 1 (15 per second) at start-up')
        for key in keys:
            desk.post(rates.handle, desk.WM_KEYDOWN, key, 1)
            desk.post(rates.handle, desk.WM_KEYUP, key, 0xC0000001)
        self.assertTrue(rig.wait_for(lambda: desk.combo(w, IDC_FRAME_RATE)[0] == position, 5),
                        'the keys chose %r' % (desk.combo(w, IDC_FRAME_RATE),))
        made = rec.desktop_recordings()
        desk.click_control(w, rec.IDC_START)
        t0 = time.time()
        self.assertTrue(rec.recorded_for(w, 1), rec.start_text(w))
        time.sleep(max(0.0, self.SECONDS - (time.time() - t0)))
        desk.click_control(w, rec.IDC_STOP)
        elapsed = time.time() - t0
        self.assertTrue(rig.wait_for(lambda: rec.finished(w), 30))
        new = sorted(rec.desktop_recordings() - made)
        self.assertEqual(len(new), 1, new)
        s = media.video_stream(self, new[0])
        frames = media.written_frames(new[0])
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
        user = wp.wine_user()
        folder = os.path.join(wp.drive_c(), 'users', user, CHINESE_FOLDER)
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, folder, True)
        wine_folder = f'C:\\users\\{user}\\{CHINESE_FOLDER}'
        wp.reg_override(self, wp.SHELL_FOLDERS, 'Desktop', 'REG_EXPAND_SZ', wine_folder)
        usual = rec.desktop_recordings()
        p, w = start_without_sound(self)
        explorer = rec.StandIn(p.workdir, 'explorer.exe')
        desk.click_control(w, rec.IDC_START)
        t0 = time.time()
        self.assertTrue(rec.recorded_for(w, 2), rec.start_text(w))
        desk.click_control(w, rec.IDC_STOP)
        self.assertTrue(rig.wait_for(lambda: rec.finished(w), 30))
        self.assertEqual(desk.message_boxes(), [])
        made = os.listdir(folder)
        self.assertEqual(len(made), 1, made)
        name = made[0]
        self.assertRegex(name, rec.NAME_PATTERN)
        self.assertIn(name, rec.names_between(t0, t0 + 1), 'named after the start time')
        self.assertEqual(rec.desktop_recordings(), usual, 'nothing on the usual desktop')
        self.assertGreaterEqual(media.written_frames(os.path.join(folder, name)), 10)

        desk.click_control(w, rec.IDC_VIEW_RECORDING)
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
        folder = wp.temp_folder(self, WEB_FOLDER_PREFIX)
        browser = rec.StandIn(os.path.join(folder, 'browser'), 'browser.exe')
        fallback = rec.StandIn(os.path.join(folder, 'Programs', 'Internet Explorer'), 'iexplore.exe')
        wp.reg_override(self, CURRENT_VERSION, 'ProgramFilesDir', 'REG_SZ',
                        wp.windows_path(os.path.join(folder, 'Programs')))
        if registered == 'nothing':
            wp.reg_remove_key(self, HTTP_COMMAND)
        else:
            target = 'C:\\missing\\web.exe' if registered == 'missing program' else wp.windows_path(browser.path)
            wp.reg_override(self, HTTP_COMMAND, None, 'REG_SZ', f'"{target}" "%1"')
        p, w = rec.start_parked(self)
        self.assertEqual((browser.commands(), fallback.commands()), ([], []), 'nothing opened at start-up')
        desk.click_control(w, rec.IDC_WEB_LINK)
        if registered == 'stand-in browser':
            self.assertTrue(browser.wait_command(), 'the registered browser was not started')
            self.assertEqual(browser.commands(), [f'"{browser_path(browser)}" "{WEB_ADDRESS}"'])
            time.sleep(1.0)
            self.assertEqual(fallback.commands(), [], 'no fallback after a success')
        else:
            self.assertTrue(fallback.wait_command(), 'the fallback browser was not started')
            self.assertEqual(fallback.commands(), [f'"{browser_path(fallback)}" {WEB_ADDRESS}'])
            self.assertEqual(browser.commands(), [])
        self.assertEqual(desk.message_boxes(), [], 'nothing to tell')
        self.assertEqual(p.close(), 0)


def browser_path(stand_in):
    return wp.windows_path(stand_in.path)


if __name__ == '__main__':
    unittest.main(verbosity=2)
