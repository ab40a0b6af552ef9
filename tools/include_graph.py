#!/usr/bin/env python3
"""Which folder of src/ includes which: prints one line per arrow with the number of includes, and
fails (exit 1) on an arrow that runs upward or sideways between video and audio.

The folders read from the top down: the window side drives the recording, the recording drives video
and audio, and they all write into the AVI file service and use the framework. The codec driver is a
DLL of its own and includes nothing of the program; res holds data that every layer may read.

    tools/include_graph.py [SRC_DIR]
"""
import os
import re
import sys

# Higher numbers sit higher; an include must go to a lower number (or stay in its folder).
LAYERS = {
    'app': 6,
    'region': 5,
    'recording': 4,
    'video': 3,
    'audio': 3,
    'avifile': 2,
    'framework': 1,
    'res': 0,
}
# Folders that include nothing outside themselves.
CLOSED = {'codec'}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/[^"]+"')


def arrows(src):
    counts = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        for root, _, files in os.walk(path):
            for name in files:
                if not name.endswith(('.h', '.cpp', '.rc')):
                    continue
                with open(os.path.join(root, name), encoding='utf-8', errors='replace') as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1) != folder:
                            key = (folder, m.group(1))
                            counts[key] = counts.get(key, 0) + 1
    return counts


def wrong(source, target):
    if source in CLOSED:
        return 'the codec driver includes only itself'
    if source not in LAYERS or target not in LAYERS:
        return 'folder outside the layer list'
    if LAYERS[target] >= LAYERS[source]:
        return 'upward' if LAYERS[target] > LAYERS[source] else 'sideways'
    return None


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
    bad = 0
    for (source, target), count in sorted(arrows(src).items(), key=lambda item: (-LAYERS.get(item[0][0], 9), item[0])):
        fault = wrong(source, target)
        bad += fault is not None
        print(f'{source:>10} -> {target:<10} {count:3d}' + (f'   WRONG: {fault}' if fault else ''))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
