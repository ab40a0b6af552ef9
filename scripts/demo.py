#!/usr/bin/env python3
"""A short demonstration recording on the rig's virtual display: starts the recorder, records a few
seconds of a moving pointer and a tone through the remote start and stop, closes it, and prints
where the file is, what ffprobe says of it, and a contact sheet of its frames."""
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
import vantlib as v  # noqa: E402

SECONDS = float(os.environ.get('VANT_DEMO_SECONDS', '6'))


def desktop_recordings():
    prefix = v.rig_env()['WINEPREFIX']
    return set(glob.glob(os.path.join(prefix, 'drive_c', 'users', '*', 'Desktop', '????-??-?? ??-??-??.avi')))


def remote(command):
    return v.wine(os.path.join(v.BUILD_DIR, 'remote.exe'), command).returncode


def main():
    before = desktop_recordings()
    program = v.Program(with_driver=False, workdir=v.BUILD_DIR)
    window = program.wait_window()
    if window is None:
        print('demo: the control window did not appear', file=sys.stderr)
        program.kill()
        return 1
    env = v.rig_env()
    tone = subprocess.Popen('sox -q -n -t raw -r 44100 -e signed -b 16 -c 2 - synth %d sine 440 sine 660 gain -12 '
                            '| pacat --raw --rate=44100 --channels=2 --format=s16le -d vsink' % (SECONDS + 3),
                            shell=True, env=env, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    if remote('start') != 0:
        print('demo: the remote start found no control window', file=sys.stderr)
        program.close()
        return 1
    end = time.time() + SECONDS
    x = 200
    while time.time() < end:
        v.xdotool('mousemove', x, 300 + (x % 200))
        x = 200 + (x + 37) % 900
        time.sleep(0.1)
    remote('stop')
    # The file is complete once the recording thread has put the Start caption back.
    start_caption = v.decoded_text('StartAfterRecording')
    v.wait_for(lambda: v.control_text(window, 1000) == start_caption, timeout=30)
    program.close()
    tone.kill()
    made = sorted(desktop_recordings() - before)
    if not made:
        print('demo: no recording appeared on the desktop', file=sys.stderr)
        return 1
    path = made[-1]
    print('Recording:', path)
    subprocess.run(['ffprobe', '-v', 'error', '-show_entries',
                    'format=duration,size:stream=codec_type,codec_name,width,height,r_frame_rate,nb_frames,'
                    'sample_rate,channels', '-of', 'default=noprint_wrappers=0', path])
    sheet = os.path.join(v.BUILD_DIR, 'demo-contact-sheet.png')
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', path, '-vf', 'fps=1,scale=455:-1,tile=3x2',
                    '-frames:v', '1', sheet], check=False)
    if os.path.exists(sheet):
        print('Contact sheet:', sheet)
    return 0


if __name__ == '__main__':
    sys.exit(main())
