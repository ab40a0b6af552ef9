"""The Wine prefix of the rig: its folders on the Linux side and their Wine paths, folders of a test's
own on drive C, and its registry (the program's remembered settings, values changed for one test
and put back on every path)."""
import os
import re
import shutil
import tempfile

import rig


def drive_c():
    return os.path.join(rig.rig_env()['WINEPREFIX'], 'drive_c')


def windows_path(path):
    """The Wine path of a file or folder under the prefix's drive C."""
    rel = os.path.relpath(os.path.realpath(path), os.path.realpath(drive_c()))
    if rel.startswith('..'):
        raise ValueError('not on drive C: ' + path)
    return 'C:\\' + rel.replace('/', '\\')


def desktop_dir():
    """The Wine user's desktop folder on the Linux side."""
    users = os.path.join(rig.rig_env()['WINEPREFIX'], 'drive_c', 'users')
    for name in os.listdir(users):
        d = os.path.join(users, name, 'Desktop')
        if name != 'Public' and os.path.isdir(d):
            return os.path.realpath(d)
    raise RuntimeError('no desktop folder in the Wine prefix')


def wine_user():
    users = os.path.join(drive_c(), 'users')
    return next(n for n in sorted(os.listdir(users)) if n != 'Public' and os.path.isdir(os.path.join(users, n)))


def temp_folder(test, prefix):
    """A new folder on the prefix's drive C, removed at the test's end."""
    folder = tempfile.mkdtemp(prefix=prefix, dir=drive_c())
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


SETTINGS_KEY = r'HKCU\Software\Vant Recorder'
SHELL_FOLDERS = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'


def read_setting(name):
    """A remembered value as reg.exe prints it, or None when it is not there."""
    r = rig.wine('reg', 'query', SETTINGS_KEY, '/v', name)
    if r.returncode != 0:
        return None
    for line in r.stdout.decode('gbk', errors='replace').splitlines():
        f = line.split(None, 2)
        if len(f) >= 2 and f[0] == name:
            return f[2].strip() if len(f) == 3 else ''
    return None


def write_setting(name, kind, value):
    r = rig.wine('reg', 'add', SETTINGS_KEY, '/v', name, '/t', kind, '/d', str(value), '/f')
    assert r.returncode == 0, r.stderr


def forget_settings():
    rig.wine('reg', 'delete', SETTINGS_KEY, '/f')


def reg_query(key, name):
    """(type, data) of a registry value, or None when it does not exist. name None: the default value."""
    args = ['reg', 'query', key] + (['/ve'] if name is None else ['/v', name])
    result = rig.wine(*args)
    if result.returncode != 0:
        return None
    for line in result.stdout.decode('gbk', 'replace').splitlines():
        m = re.match(r'^\s+(.*?)\s+(REG_\w+)\s+(.*)$', line)
        if m:
            return m.group(2), m.group(3).strip()
    return None


def reg_set(key, name, kind, data):
    args = ['reg', 'add', key] + (['/ve'] if name is None else ['/v', name]) + ['/t', kind, '/d', data, '/f']
    result = rig.wine(*args)
    if result.returncode != 0:
        raise RuntimeError('reg add %s failed: %r' % (key, result.stderr[-300:]))


def reg_override(test, key, name, kind, data):
    """Sets a registry value for the test; the old value (or its absence) comes back at its end."""
    before = reg_query(key, name)

    def restore():
        if before is None:
            rig.wine('reg', 'delete', key, *(['/ve'] if name is None else ['/v', name]), '/f')
        else:
            reg_set(key, name, before[0], before[1])
    test.addCleanup(restore)
    reg_set(key, name, kind, data)
    test.assertEqual(reg_query(key, name), (kind, data), 'the registry value did not take')


def reg_key_override(test, key):
    """A key of the test's own: deleted, with all below it, at the test's end. The key must not exist."""
    test.assertIsNone(reg_query(key, None), 'the key exists already: ' + key)
    test.addCleanup(rig.wine, 'reg', 'delete', key, '/f')


def reg_remove_key(test, key):
    """Removes a registry key that holds only its default value; it comes back at the test's end."""
    before = reg_query(key, None)
    test.assertIsNotNone(before, 'no key to remove: ' + key)
    test.addCleanup(reg_set, key, None, before[0], before[1])
    rig.wine('reg', 'delete', key, '/f')
    test.assertIsNone(reg_query(key, None), 'the key is still there: ' + key)
