"""What a running program uses, read from outside: its handles and working set as Windows reports
them (wininfo procinfo), its private memory and threads from /proc, and how a series of samples grows."""
import os

import desktop as desk


MB = 1 << 20


def unix_pid(program):
    """The Linux process running vant.exe (wine-exec ends in an exec, but look down the tree to be sure)."""
    pending, seen = [program.process.pid], set()
    while pending:
        pid = pending.pop()
        seen.add(pid)
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                if b'vant.exe' in f.read():
                    return pid
        except OSError:
            continue
        for entry in os.listdir('/proc'):
            if entry.isdigit() and int(entry) not in seen:
                try:
                    with open(f'/proc/{entry}/stat') as f:
                        if int(f.read().rsplit(')', 1)[1].split()[1]) == pid:
                            pending.append(int(entry))
                except OSError:
                    pass
    return None


def sample(window_pid, linux_pid):
    """{'handles', 'workingset', 'private'}: handles and working set as Windows reports them to another
    process; private bytes from Linux (anonymous resident plus swapped), as Wine reports none."""
    code, lines = desk.wininfo('procinfo', window_pid)
    if code != 0 or not lines:
        raise RuntimeError(f'wininfo procinfo {window_pid} failed ({code})')
    fields = lines[0].split()
    values = {fields[i]: int(fields[i + 1]) for i in range(0, len(fields) - 1, 2)}
    status = {}
    with open(f'/proc/{linux_pid}/status') as f:
        for line in f:
            key, _, rest = line.partition(':')
            status[key] = rest.split()
    private = (int(status['RssAnon'][0]) + int(status.get('VmSwap', ['0'])[0])) * 1024
    return {'handles': values['handles'], 'workingset': values['workingset'], 'private': private,
            'threads': int(status['Threads'][0])}


def describe(samples):
    return '\n'.join(f'  {label:>10}: handles {s["handles"]:4d}  working set {s["workingset"] / MB:7.1f} MB  '
                     f'private {s["private"] / MB:7.1f} MB' for label, s in samples)


def growth(samples, key, lasting=False):
    """Rise of a quantity over the first sample, and the least-squares slope per sample. The rise is
    the largest one; with lasting, the one the last samples all keep (the lowest of the last three
    over the lowest of the first three): a leak lifts every later sample, a moment's buffer one."""
    values = [s[key] for _, s in samples]
    n = len(values)
    if lasting and n >= 6:
        rise = min(values[-3:]) - min(values[:3])
    else:
        rise = max(values) - values[0]
    mean_x, mean_y = (n - 1) / 2, sum(values) / n
    den = sum((i - mean_x) ** 2 for i in range(n)) or 1
    slope = sum((i - mean_x) * (y - mean_y) for i, y in enumerate(values)) / den
    return rise, slope
