"""The distribution (`dist` target): what the zip archive holds, that it ships the same binaries as
the installer, that the source of the program is the commit built, and that the libraries' source
packages are complete (their checksums hold when unpacked) and are the ones the libraries linked in
were built from."""
import fnmatch
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

BUILD_DIR = os.environ['VANT_BUILD_DIR']
SOURCE_DIR = os.environ['VANT_SOURCE_DIR']
DEPS_DIR = os.environ['VANT_DEPS_DIR']
NAME = 'vant-recorder-9.0'
ZIP = os.path.join(BUILD_DIR, 'dist', NAME + '.zip')
STAGE = os.path.join(BUILD_DIR, 'installer-stage')

# Every file of the archive, as patterns; each matches exactly one.
EXPECTED = [
    'vant.exe', 'x264vfw.dll', 'USER_GUIDE.txt', 'COPYING', 'COPYING.x264', 'COPYING.lame',
    'source/BUILDING-LIBRARIES.txt', f'source/{NAME}-source.tar.gz',
    'source/x264/x264_*.dsc', 'source/x264/x264_*.orig.tar.*', 'source/x264/x264_*.debian.tar.*',
    'source/lame/lame_*.dsc', 'source/lame/lame_*.orig.tar.*', 'source/lame/lame_*.debian.tar.*',
]


class DistTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        built = subprocess.run(['cmake', '--build', BUILD_DIR, '--target', 'dist'], capture_output=True, timeout=600)
        assert built.returncode == 0, built.stdout.decode(errors='replace')[-3000:] + built.stderr.decode(errors='replace')
        cls.work = tempfile.mkdtemp(prefix='vant-dist-')
        with zipfile.ZipFile(ZIP) as z:
            cls.names = [n[len(NAME) + 1:] for n in z.namelist() if not n.endswith('/')]
            z.extractall(cls.work)
        cls.root = os.path.join(cls.work, NAME)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def one(self, pattern):
        found = fnmatch.filter(self.names, pattern)
        self.assertEqual(len(found), 1, (pattern, found))
        return self.path(found[0])

    def test_files(self):
        for pattern in EXPECTED:
            self.one(pattern)
        unexpected = [n for n in self.names if not any(fnmatch.fnmatch(n, p) for p in EXPECTED)]
        self.assertEqual(unexpected, [])
        for name in ('vant.exe', 'x264vfw.dll', 'USER_GUIDE.txt', 'COPYING', 'COPYING.x264', 'COPYING.lame'):
            with open(self.path(name), 'rb') as a, open(os.path.join(STAGE, name), 'rb') as b:
                self.assertTrue(a.read() == b.read(), f'{name} differs from the installer\'s')
        with open(self.path('USER_GUIDE.txt'), 'rb') as f:
            guide = f.read()
        self.assertTrue(guide.startswith(b'\xef\xbb\xbf'), 'the guide has no byte-order mark')
        self.assertNotIn(b'\n', guide.replace(b'\r\n', b''), 'the guide has bare line ends')

    def test_program_source_is_the_commit_built(self):
        listed = subprocess.run(['tar', 'tzf', self.path('source', f'{NAME}-source.tar.gz')], capture_output=True,
                                text=True, timeout=60, check=True).stdout.split()
        files = {n[len(NAME + '-source/'):] for n in listed if not n.endswith('/')}
        tracked = set(subprocess.run(['git', '-C', SOURCE_DIR, 'ls-tree', '-r', '--name-only', 'HEAD'],
                                     capture_output=True, text=True, timeout=60, check=True).stdout.split('\n')) - {''}
        self.assertEqual(files, tracked)

    def test_library_sources_are_complete_and_the_ones_built(self):
        # dpkg-source checks the tarballs against the checksums of the .dsc and applies Debian's patches.
        cases = (
            ('x264', 'x264.h', 'x264.h'),
            ('lame', os.path.join('include', 'lame.h'), os.path.join('lame', 'lame.h')),
        )
        with open(self.path('source', 'BUILDING-LIBRARIES.txt')) as f:
            notes = f.read()
        for library, header_in_source, header_installed in cases:
            with self.subTest(library=library):
                dsc = self.one(f'source/{library}/{library}_*.dsc')
                with open(dsc) as f:
                    version = next(l.split()[1] for l in f if l.startswith('Version:'))
                self.assertIn(f'{library} {version}', notes)
                unpacked = os.path.join(self.work, 'unpacked-' + library)
                result = subprocess.run(['dpkg-source', '--no-copy', '-x', dsc, unpacked], capture_output=True,
                                        timeout=300, env=dict(os.environ, LC_ALL='C'))
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors='replace'))
                with open(os.path.join(unpacked, header_in_source), 'rb') as a, \
                        open(os.path.join(DEPS_DIR, 'include', header_installed), 'rb') as b:
                    self.assertTrue(a.read() == b.read(), f'{header_installed} was built from another source')


if __name__ == '__main__':
    unittest.main()
