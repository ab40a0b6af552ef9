"""The driver of tests/e2e/hot_key_poster.exe, which posts the program's hot-key (and other) messages
the moment it reads them and says when, in Wine's millisecond clock. Also the conversions between
that clock and the host's monotonic clock that the timing tests share."""
import os
import subprocess

import rig


def wine_ms(host):
    """A host monotonic time as Wine's timeGetTime reading."""
    return int(round((host - rig.host_offset()) * 1000)) % (1 << 32)


def host_time(ms):
    """A timeGetTime reading as the host's monotonic time."""
    return ms / 1000.0 + rig.host_offset()


class Poster:
    """Posts the words of a line at once, in turn, and answers each with 'posted WORD MS'."""

    def __init__(self, test):
        self.process = subprocess.Popen([rig.WINE_EXEC, os.path.join(rig.BUILD_DIR, 'hot_key_poster.exe')],
                                        env=rig.rig_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.lines = rig.LineReader(self.process.stdout)
        test.addCleanup(self.end)
        test.assertEqual(self.lines.readline(30), 'ready')

    def burst(self, *words):
        """Posts every word at once; returns the host's monotonic time of each post."""
        self.process.stdin.write((' '.join(words) + '\n').encode())
        self.process.stdin.flush()
        answers = [(self.lines.readline(10) or '').split() for _ in words]
        assert all(a[:2] == ['posted', w] for a, w in zip(answers, words)), answers
        return [host_time(int(a[2])) for a in answers]

    def post(self, word):
        """Posts one word; returns the host's monotonic time of the post."""
        return self.burst(word)[0]

    def end(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.process.stdout.close()
