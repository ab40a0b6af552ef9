#!/usr/bin/env python3
"""A short demonstration recording on the rig's virtual display: a desktop-like scene that changes
(tests/e2e/moving_scene.cpp) with the pointer moving over it and clicking, and a tone from the sound
server, recorded through the remote start and stop. Prints where the file is, what ffprobe says of it
and the path of a contact sheet of its frames."""
import glob
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support'))
import desktop as desk  # noqa: E402
import recorder as rec  # noqa: E402
import rig  # noqa: E402
import scene as sc  # noqa: E402

SECONDS = float(os.environ.get('VANT_DEMO_SECONDS', '6'))
# 20 pictures, 300 ms each: the square crosses the screen once in a six-second recording.
SCENE_STATES, SCENE_PERIOD_MS = 20, 300
# Where the control window waits: the scene's taskbar corner, clear of its text and pictures.
WINDOW_PLACE = (1040, 560)
# The pointer's clicks: on the notes window and on the scrolled page.
CLICKS = ((300, 200), (850, 300))


def desktop_recordings():
    prefix = rig.rig_env()['WINEPREFIX']
    return set(glob.glob(os.path.join(prefix, 'drive_c', 'users', '*', 'Desktop', '????-??-?? ??-??-??.avi')))


def remote(command):
    return rig.wine(os.path.join(rig.BUILD_DIR, 'remote.exe'), command).returncode


def frame_count(path):
    result = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries',
                             'stream=nb_frames', '-of', 'csv=p=0', path], capture_output=True, text=True, timeout=60)
    try:
        return int(result.stdout.strip())
    except ValueError:
        return 90


def pointer_path(t):
    """The pointer at t seconds: slow loops over the scene's windows, never off the screen."""
    x = 683 + 520 * math.sin(0.9 * t)
    y = 330 + 200 * math.sin(1.7 * t + 0.6)
    return int(x), int(y)


def move_and_click(seconds):
    clicks = list(CLICKS)
    begin = time.time()
    click_every = seconds / (len(clicks) + 1)
    while time.time() - begin < seconds:
        t = time.time() - begin
        if clicks and t >= click_every * (len(CLICKS) - len(clicks) + 1):
            x, y = clicks.pop(0)
            rig.xdotool('mousemove', x, y)
            rig.xdotool('click', 1)
            time.sleep(0.3)
            continue
        rig.xdotool('mousemove', *pointer_path(t))
        time.sleep(0.05)


def record(scene, window):
    # The recorder knows the pointer's shape once the pointer has been over one of its windows.
    desk.wininfo('move', hex(window.handle), *WINDOW_PLACE)
    time.sleep(0.3)
    rig.xdotool('mousemove', WINDOW_PLACE[0] + 40, WINDOW_PLACE[1] + 20)
    time.sleep(0.4)
    rig.xdotool('mousemove', *pointer_path(0))
    if scene.command('animate') != 'animating':
        print('demo: the scene does not answer', file=sys.stderr)
        return 1
    env = rig.rig_env()
    tone = subprocess.Popen('sox -q -n -t raw -r 44100 -e signed -b 16 -c 2 - synth %d sine 440 sine 660 gain -12 '
                            '| pacat --raw --rate=44100 --channels=2 --format=s16le -d vsink' % (SECONDS + 3),
                            shell=True, env=env, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(0.5)
        if remote('start') != 0:
            print('demo: the remote start found no control window', file=sys.stderr)
            return 1
        move_and_click(SECONDS)
        remote('stop')
        # The file is complete once the recording thread has put the Start caption back.
        start_caption = rec.decoded_text('StartAfterRecording')
        if not rig.wait_for(lambda: desk.control_text(window, 1000) == start_caption, timeout=30):
            print('demo: the recording did not finish within 30 s', file=sys.stderr)
            return 1
        return 0
    finally:
        try:
            os.killpg(tone.pid, 15)
        except ProcessLookupError:
            pass
        tone.wait(timeout=10)


def main():
    before = desktop_recordings()
    scene = sc.MovingScene(SCENE_STATES, SCENE_PERIOD_MS)
    try:
        if scene.answer() != 'ready':
            print('demo: the scene did not start', file=sys.stderr)
            return 1
        program = rec.Program(with_driver=False, workdir=rig.BUILD_DIR)
        try:
            window = program.wait_window()
            if window is None:
                print('demo: the control window did not appear', file=sys.stderr)
                return 1
            time.sleep(0.5)  # the start-up worker
            rc = record(scene, window)
        finally:
            program.close()
    finally:
        scene.close()
    made = sorted(desktop_recordings() - before)
    if rc != 0:
        return rc
    if not made:
        print('demo: no recording appeared on the desktop', file=sys.stderr)
        return 1
    path = made[-1]
    print('Recording:', path)
    subprocess.run(['ffprobe', '-v', 'error', '-show_entries',
                    'format=duration,size:stream=codec_type,codec_name,width,height,r_frame_rate,nb_frames,'
                    'sample_rate,channels', '-of', 'default=noprint_wrappers=0', path], timeout=60)
    sheet = os.path.join(rig.BUILD_DIR, 'demo-contact-sheet.png')
    if os.path.exists(sheet):
        os.remove(sheet)
    # Six frames spread over the whole recording, a third of their size.
    frames = frame_count(path)
    step = max(1, frames // 6)
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', path, '-vf',
                    'select=not(mod(n\\,%d)),scale=455:-1,tile=3x2' % step, '-frames:v', '1', sheet],
                   check=False, timeout=120)
    if not os.path.exists(sheet):
        print('demo: ffmpeg made no contact sheet of the recording', file=sys.stderr)
        return 1
    print('Contact sheet:', sheet)
    return 0


if __name__ == '__main__':
    sys.exit(main())
