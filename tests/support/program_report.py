"""What the program under test reports of each recording on its debugger output (Wine's debugstr
channel), kept for every program started by the test, also after its working folder is gone."""
import os
import re


DEBUG_LOGS = []  # of every Program started here
KEPT_LOGS = {}  # the text of those whose working folder is gone, by their path


def read_log(log):
    if log in KEPT_LOGS:
        return KEPT_LOGS[log]
    try:
        with open(log, 'rb') as f:
            return f.read().decode('gbk', errors='replace')
    except OSError:
        return None


def unchanged_frames(path):
    """Frames of a recording that the program stored empty because the screen had not changed since
    the frame before (a player shows that frame again), from the report of the Program that made it;
    0 when none said."""
    name = os.path.basename(path)
    for log in reversed(DEBUG_LOGS):
        text = read_log(log)
        if text is None:
            continue
        found = re.findall(r'vant video: (.*?): \d+ frames coded, (\d+) unchanged', text)
        for file_name, count in reversed(found):
            if file_name == name:
                return int(count)
    return 0


def sound_reports():
    """The sound thread's report of every recording with sound made by the Programs started here, in
    order: buffers, the most samples a buffer's sound came late, samples lost and made up, samples of
    silence that completed the track, samples of silence put where a device stalled and in how many
    gaps."""
    reports = []
    for log in DEBUG_LOGS:
        text = read_log(log) or ''
        for buffers, late, lost, fill, rest in re.findall(
                r'vant sound: (\d+) buffers, at most \d+ ms apart, (-?\d+) samples late at most, (-?\d+) samples '
                r'lost and made up, (\d+) samples of silence at the end(.*)', text):
            gaps = re.search(r'(\d+) samples of silence in (\d+) gaps', rest)
            reports.append({'buffers': int(buffers), 'late': int(late), 'lost': int(lost), 'fill': int(fill),
                            'gap_silence': int(gaps.group(1)) if gaps else 0,
                            'gaps': int(gaps.group(2)) if gaps else 0})
    return reports
