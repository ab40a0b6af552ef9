"""What a test starts must not outlive it, however the test ends. CTest's time limit ends a test's
whole process tree at once, so none of its clean-ups run: a sound server it had stopped stays
stopped, a folder stays, a program of another session runs on. A guard process, started outside
that tree (so the time limit does not end it too), holds the reading end of a pipe whose only
writer is the test; when the test is gone, normally or not, the pipe ends and the guard ends,
resumes and removes whatever is still registered, newest first. A clean-up that ran forgets its
entry, so after a normal end there is nothing left to do."""
import atexit
import json
import os
import subprocess
import sys
import threading

# The guard itself: reads entries until the pipe ends, then deals with those not forgotten.
_GUARD = r'''
import json, os, shutil, signal, subprocess, sys, time

def start_time(pid):
    """None once the process has ended, also while it waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return None if fields[0] == "Z" else fields[19]
    except (OSError, IndexError):
        return None

def tree(pid):
    """pid and its descendants, parents first."""
    found, pending = [], [pid]
    while pending:
        p = pending.pop()
        found.append(p)
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == p:
                            pending.append(int(entry))
                except (OSError, IndexError, ValueError):
                    pass
    return found

def end(pid, start):
    if start_time(pid) != start:
        return
    members = [(p, start_time(p)) for p in tree(pid)]
    for p, s in members:
        for sig in (signal.SIGTERM, signal.SIGCONT):  # a stopped process takes TERM only once resumed
            try:
                os.kill(p, sig)
            except OSError:
                pass
    limit = time.monotonic() + 5
    while time.monotonic() < limit and any(start_time(p) == s for p, s in members):
        time.sleep(0.05)
    for p, s in members:
        if start_time(p) == s:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass

def main(fd):
    entries, pending = {}, b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            entry = json.loads(line)
            if "forget" in entry:
                entries.pop(entry["forget"], None)
            else:
                entries[entry["id"]] = entry
    for entry in sorted(entries.values(), key=lambda e: -e["id"]):
        try:
            if entry["what"] == "end":
                end(entry["pid"], entry["start"])
            elif entry["what"] == "resume":
                if start_time(entry["pid"]) == entry["start"]:
                    os.kill(entry["pid"], signal.SIGCONT)
            elif entry["what"] == "remove":
                shutil.rmtree(entry["path"], ignore_errors=True)
            elif entry["what"] == "run":
                subprocess.run(entry["argv"], env=entry["env"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        except Exception as e:
            print("guard:", entry, e, file=sys.stderr)

fd = int(sys.argv[1])
# Twice forked: no longer a child of the test, so not in the tree that a time limit ends.
if os.fork():
    os._exit(0)
os.setsid()
if os.fork():
    os._exit(0)
main(fd)
'''


def start_time(pid):
    """The start time of a process in clock ticks (with its pid, a name no later process reuses)."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().rsplit(')', 1)[1].split()[19]
    except (OSError, IndexError):
        return None


class Guard:
    def __init__(self):
        read, self.write = os.pipe()
        log = os.environ.get('VANT_GUARD_LOG', os.devnull)
        with open(log, 'ab') as err:
            first = subprocess.Popen([sys.executable, '-c', _GUARD, str(read)], pass_fds=(read,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        os.close(read)
        first.wait(timeout=30)
        self.lock = threading.Lock()
        self.next_id = 0

    def _send(self, entry):
        with self.lock:
            os.write(self.write, (json.dumps(entry) + '\n').encode())

    def _add(self, **entry):
        with self.lock:
            self.next_id += 1
            entry['id'] = self.next_id
        self._send(entry)
        return entry['id']

    def end_process(self, pid):
        """Ends the process (and the processes it started) if the test could not."""
        return self._add(what='end', pid=pid, start=start_time(pid))

    def resume_process(self, pid):
        """Resumes a process the test stopped (SIGSTOP) if the test could not."""
        return self._add(what='resume', pid=pid, start=start_time(pid))

    def remove_folder(self, path):
        return self._add(what='remove', path=os.path.abspath(path))

    def run(self, argv, env):
        return self._add(what='run', argv=list(argv), env=dict(env))

    def forget(self, entry):
        """The test's own clean-up has done this one."""
        if entry is not None:
            self._send({'forget': entry})


_guard = None
_guard_lock = threading.Lock()


def guard():
    """The guard of this test process, started at the first use."""
    global _guard
    with _guard_lock:
        if _guard is None:
            _guard = Guard()
            # A normal end closes the pipe as well; closing it here lets the guard finish first.
            atexit.register(os.close, _guard.write)
        return _guard
