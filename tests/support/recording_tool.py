"""audio_recording_tool.exe (tests/wine) under Wine: a recording with sound made like the recording
thread's, whose lines are read as they come, with the host's clock."""
import subprocess
import time

import rig


class Tool:
    """audio_recording_tool under Wine; its lines are read as they come, with the host clock."""

    def __init__(self, tool, env, *args, direct=False):
        # wine-exec brings the rig's own sound server; a private one needs wine itself.
        command = ["wine", tool, *args] if direct else [rig.WINE_EXEC, tool, *args]
        self.process = rig.spawn(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        self.reader = rig.LineReader(self.process.stdout)
        self.lines = []

    def next_line(self, prefix, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.reader.readline(max(0.0, end - time.monotonic()))
            except TimeoutError:
                return None
            if line is None:
                return None
            fields = line.split()
            self.lines.append((time.monotonic(), fields))
            if fields and fields[0] == prefix:
                return fields
        return None

    def wait(self, timeout=120):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            code = None
        rig.end(self.process)
        return code
