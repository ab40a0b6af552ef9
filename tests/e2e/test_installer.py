"""The Windows installer (build/win32/dist/vant-recorder-9.0-setup.exe) under Wine, used silently as an
administrator's script would: the files it puts into "Program Files\\Vant Recorder", its shortcuts (read
from the .lnk files), its entry in "Add or remove programs"; the installed program starting from its
folder and recording; the finish page's "run now" (/RUN) starting it through the shell from its
folder; the uninstaller refusing while the program runs, then removing everything of ours and
nothing the user recorded."""
import glob
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import desktop as desk
import media
import recorder as rec
import rig


PRODUCT = 'Vant Recorder'
SETUP = os.path.join(rig.BUILD_DIR, 'dist', 'vant-recorder-9.0-setup.exe')
STAGE = os.path.join(rig.BUILD_DIR, 'installer-stage')
INSTALL_DIR_WIN = 'C:\\Program Files\\Vant Recorder'
UNINSTALL_KEY = 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vant Recorder'
OUR_FILES = ['vant.exe', 'x264vfw.dll', 'USER_GUIDE.txt', 'COPYING', 'COPYING.x264', 'COPYING.lame']


def prefix_path(*parts):
    return os.path.join(rig.rig_env()['WINEPREFIX'], 'drive_c', *parts)


INSTALL_DIR = prefix_path('Program Files', PRODUCT)
START_MENU_DIR = prefix_path('ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs', PRODUCT)
START_MENU_LINK = os.path.join(START_MENU_DIR, PRODUCT + '.lnk')
DESKTOP_LINK = prefix_path('users', 'Public', 'Desktop', PRODUCT + '.lnk')


def run_wine(*args, timeout=120):
    """A Windows program in the rig's environment, with Wine's menu builder off: shortcuts made in
    the prefix must not become menu entries and desktop files of the machine running the tests."""
    env = rig.rig_env()
    env['WINEDLLOVERRIDES'] = env.get('WINEDLLOVERRIDES', '') + ';winemenubuilder.exe=d'
    env['LANG'] = env['LC_ALL'] = env.get('VANT_LANG', 'zh_CN.UTF-8')
    return subprocess.run(['wine', *args], env=env, capture_output=True, timeout=timeout)


def uninstall_in_place():
    """The uninstaller run in its folder, so that it ends when done (normally it hands the work to a
    copy of itself in the temporary folder). Its folder must follow "_?=" unquoted, which only a
    command line written out verbatim gives: a batch file. Returns the uninstaller's exit code."""
    folder = tempfile.mkdtemp(prefix='vant-uninstall-', dir=prefix_path())
    try:
        with open(os.path.join(folder, 'run.bat'), 'w', newline='\r\n') as f:
            f.write(f'@"{INSTALL_DIR_WIN}\\uninstall.exe" /S _?={INSTALL_DIR_WIN}\n@exit /b %ERRORLEVEL%\n')
        return run_wine('cmd', '/c', 'C:\\' + os.path.basename(folder) + '\\run.bat').returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def registry_values(key):
    """{name: value} of a registry key (DWORDs as ints), or None when the key does not exist."""
    result = run_wine('reg', 'query', key, timeout=60)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode('gbk', errors='replace').splitlines():
        fields = line.strip().split('    ')
        if len(fields) == 3 and fields[1].startswith('REG_'):
            name, kind, value = fields
            values[name] = int(value, 16) if kind == 'REG_DWORD' else value
    return values


def read_shell_link(path):
    """Target, working folder and icon of a .lnk file (the binary Shell Link format)."""
    with open(path, 'rb') as f:
        data = f.read()
    assert struct.unpack_from('<I', data, 0)[0] == 0x4C, 'not a shell link'
    flags = struct.unpack_from('<I', data, 0x14)[0]
    unicode = flags & 0x80
    pos = 0x4C
    if flags & 0x01:  # an item ID list
        pos += 2 + struct.unpack_from('<H', data, pos)[0]
    target = None
    if flags & 0x02:  # link info with the local path
        size, header, info_flags, _, base_offset, _, suffix_offset = struct.unpack_from('<7I', data, pos)
        if info_flags & 1:
            base = data[pos + base_offset:data.index(b'\0', pos + base_offset)].decode('latin-1')
            suffix = data[pos + suffix_offset:data.index(b'\0', pos + suffix_offset)].decode('latin-1')
            target = base + suffix
        pos += size
    strings = {}
    for bit, name in ((0x04, 'name'), (0x08, 'relative'), (0x10, 'workdir'), (0x20, 'arguments'), (0x40, 'icon')):
        if flags & bit:
            count = struct.unpack_from('<H', data, pos)[0]
            pos += 2
            width = 2 if unicode else 1
            raw = data[pos:pos + count * width]
            # Wine counts the terminating zero too; Windows does not.
            strings[name] = raw.decode('utf-16-le' if unicode else 'latin-1').rstrip('\0')
            pos += count * width
    return {'target': target, 'workdir': strings.get('workdir'), 'icon': strings.get('icon'),
            'arguments': strings.get('arguments', '')}


def uninstaller_copies():
    """The folders the uninstaller's copies ran from (Windows removes them at the next start)."""
    return set(glob.glob(prefix_path('users', '*', 'Temp', '~nsu*.tmp')))


def remove_leftovers():
    """An install left by an interrupted run would make every check below pass or fail for it."""
    if os.path.exists(os.path.join(INSTALL_DIR, 'uninstall.exe')):
        uninstall_in_place()
    for path in (INSTALL_DIR, START_MENU_DIR):
        shutil.rmtree(path, ignore_errors=True)
    if os.path.exists(DESKTOP_LINK):
        os.remove(DESKTOP_LINK)
    run_wine('reg', 'delete', UNINSTALL_KEY, '/f', timeout=60)


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(SETUP), f'{SETUP} was not built (is makensis installed? scripts/setup.sh)')
        self.assertIsNone(rec.main_window(), 'an instance of the program is running already')
        remove_leftovers()
        self.addCleanup(remove_leftovers)
        copies = uninstaller_copies()
        self.addCleanup(lambda: [shutil.rmtree(p, ignore_errors=True) for p in uninstaller_copies() - copies])

    def install(self, *options):
        result = run_wine(SETUP, '/S', *options)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors='replace')[-2000:])

    def uninstall_as_listed(self):
        """The quiet uninstall command of the "Add or remove programs" entry; its copy in the temporary
        folder does the work after the command returns."""
        command = registry_values(UNINSTALL_KEY)['QuietUninstallString']
        self.assertTrue(command.startswith('"'), command)
        exe, rest = command[1:].split('"', 1)
        self.assertEqual(run_wine(exe, *rest.split()).returncode, 0)
        gone = rig.wait_for(lambda: not os.path.exists(INSTALL_DIR) and registry_values(UNINSTALL_KEY) is None, 60, 0.5)
        self.assertTrue(gone, f'still there after 60 s: {os.listdir(INSTALL_DIR) if os.path.exists(INSTALL_DIR) else ""}'
                        f' key {registry_values(UNINSTALL_KEY)}')

    def check_installed(self, desktop_link):
        self.assertEqual(sorted(os.listdir(INSTALL_DIR)), sorted(OUR_FILES + ['uninstall.exe']))
        for name in OUR_FILES:
            with open(os.path.join(INSTALL_DIR, name), 'rb') as a, open(os.path.join(STAGE, name), 'rb') as b:
                self.assertTrue(a.read() == b.read(), f'{name} differs from the built one')
        links = [START_MENU_LINK] + ([DESKTOP_LINK] if desktop_link else [])
        for link in links:
            with self.subTest(link=link):
                self.assertTrue(os.path.exists(link))
                target = read_shell_link(link)
                self.assertEqual(target['target'].lower(), (INSTALL_DIR_WIN + '\\vant.exe').lower(), target)
                # The program needs its codec driver in the folder it starts in.
                self.assertEqual(target['workdir'].lower(), INSTALL_DIR_WIN.lower(), target)
                self.assertEqual(target['icon'].lower(), (INSTALL_DIR_WIN + '\\vant.exe').lower(), target)
                self.assertEqual(target['arguments'], '')
        if not desktop_link:
            self.assertFalse(os.path.exists(DESKTOP_LINK), 'a desktop shortcut nobody asked for')

        values = registry_values(UNINSTALL_KEY)
        self.assertIsNotNone(values, 'no Uninstall key')
        expected = {'DisplayName': PRODUCT, 'DisplayVersion': '9.0', 'Publisher': 'Vant Recorder developers',
                    'DisplayIcon': INSTALL_DIR_WIN + '\\vant.exe,0', 'InstallLocation': INSTALL_DIR_WIN,
                    'UninstallString': f'"{INSTALL_DIR_WIN}\\uninstall.exe"',
                    'QuietUninstallString': f'"{INSTALL_DIR_WIN}\\uninstall.exe" /S', 'NoModify': 1, 'NoRepair': 1}
        for name, value in expected.items():
            self.assertEqual(values.get(name), value, name)
        total = sum(os.path.getsize(os.path.join(INSTALL_DIR, n)) for n in os.listdir(INSTALL_DIR))
        self.assertLessEqual(abs(values['EstimatedSize'] - total / 1024), 8, (values['EstimatedSize'], total))

    def check_removed(self):
        for path in (INSTALL_DIR, START_MENU_DIR, DESKTOP_LINK):
            self.assertFalse(os.path.exists(path), path)
        self.assertIsNone(registry_values(UNINSTALL_KEY))

    def test_silent_install_and_uninstall(self):
        for options, desktop_link in (((), False), (('/DESKTOP',), True)):
            with self.subTest(options=options):
                self.install(*options)
                self.check_installed(desktop_link)
                self.uninstall_as_listed()
                self.check_removed()

    def test_run_now_starts_the_program_through_the_shell_from_its_folder(self):
        # The finish page's "run now" and a silent install's /RUN run one command: the desktop's
        # Explorer is handed the Start-menu shortcut. On Windows that Explorer runs as the user who
        # is logged on, unelevated, so the program is that user's and not the administrator's who
        # elevated setup. Wine has no elevation; what it shows is that the command starts the
        # program, through the shortcut, in the program's folder, and that setup does not wait.
        env = rig.rig_env()
        env['WINEDLLOVERRIDES'] = env.get('WINEDLLOVERRIDES', '') + ';winemenubuilder.exe=d'
        # The program outlives setup with setup's output handles: nothing is read from them.
        setup = subprocess.run(['wine', SETUP, '/S', '/RUN'], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.addCleanup(lambda: rec.main_window() and desk.post(rec.main_window(), desk.WM_SYSCOMMAND, desk.SC_CLOSE, 0))
        self.assertEqual(setup.returncode, 0)
        window = rig.wait_for(rec.main_window, 30)
        self.assertIsNotNone(window, 'run now started no program')
        prefix = rig.rig_env()['WINEPREFIX']
        found = []
        for entry in os.listdir('/proc'):
            if not entry.isdigit():
                continue
            try:
                with open(f'/proc/{entry}/cmdline', 'rb') as f:
                    command = f.read().split(b'\0')[0].decode(errors='replace')
                with open(f'/proc/{entry}/environ', 'rb') as f:
                    environ = f.read().split(b'\0')
                cwd = os.readlink(f'/proc/{entry}/cwd')
            except OSError:
                continue
            if command.lower().endswith('vant.exe') and f'WINEPREFIX={prefix}'.encode() in environ:
                found.append((command, cwd))
        print(f'run now started {found}')
        self.assertEqual(len(found), 1, found)
        command, cwd = found[0]
        self.assertEqual(command.lower(), (INSTALL_DIR_WIN + '\\vant.exe').lower())
        self.assertEqual(os.path.realpath(cwd), os.path.realpath(INSTALL_DIR), 'started outside its folder')
        desk.post(window, desk.WM_SYSCOMMAND, desk.SC_CLOSE, 0)
        self.assertTrue(rig.wait_for(lambda: rec.main_window() is None, 30), 'the program did not close')
        self.uninstall_as_listed()
        self.check_removed()

    def test_installed_program_records_and_its_recordings_outlive_it(self):
        before = rec.desktop_recordings()
        self.addCleanup(rec.remove_new_recordings, before)
        self.install('/DESKTOP')
        program = rig.spawn([rig.WINE_EXEC, os.path.join(INSTALL_DIR, 'vant.exe')], cwd=INSTALL_DIR,
                            env=rig.rig_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait(timeout=10)))
        window = rig.wait_for(rec.main_window, 30)
        self.assertIsNotNone(window, 'the installed program showed no window')
        self.assertIsNone(program.poll(), 'the installed program ended at start-up')
        time.sleep(0.5)  # the start-up worker
        self.assertEqual(rec.remote('start'), 0)
        time.sleep(3)
        self.assertEqual(rec.remote('stop'), 0)
        start_text = rec.decoded_text('StartAfterRecording')
        self.assertTrue(rig.wait_for(lambda: desk.control_text(window, rec.IDC_START) == start_text, 30),
                        'the recording did not finish')
        made = rig.wait_for(lambda: rec.desktop_recordings() - before, 10)
        self.assertEqual(len(made), 1, made)
        recording = made.pop()
        video = [s for s in media.ffprobe(recording).get('streams', []) if s['codec_type'] == 'video']
        self.assertEqual(len(video), 1)
        self.assertEqual((video[0]['codec_name'], video[0]['r_frame_rate']), ('h264', '15/1'))
        self.assertGreaterEqual(int(video[0]['nb_frames']), 30)

        # While it runs, installing over it and uninstalling it are refused and change nothing.
        self.assertEqual(run_wine(SETUP, '/S').returncode, 2)
        self.assertEqual(uninstall_in_place(), 2)
        self.check_installed(desktop_link=True)

        desk.post(window, desk.WM_SYSCOMMAND, desk.SC_CLOSE, 0)
        program.wait(timeout=30)
        self.uninstall_as_listed()
        self.check_removed()
        self.assertTrue(os.path.exists(recording), 'the uninstaller removed a recording')
        with open(recording, 'rb') as f:
            self.assertEqual(f.read(4), b'RIFF')


if __name__ == '__main__':
    unittest.main()
