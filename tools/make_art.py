#!/usr/bin/env python3
"""Draws the program's icons and background: the idle icon (a screen with a lens), the recording
icon (a red record dot on the same screen, so the tray shows the change at a glance) and the quiet
background pattern of the control window. Writes src/res/idle.ico, recording.ico, background.bmp."""
import math
import os
import struct
import sys

SIZE = 48


def blend(dst, src, a):
    return tuple(int(round(d * (1 - a) + s * a)) for d, s in zip(dst, src))


def coverage_rect(x, y, x0, y0, x1, y1, r):
    # Anti-aliased rounded rectangle coverage at pixel centre (x, y).
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    d = math.hypot(x - cx, y - cy) - r
    return max(0.0, min(1.0, 0.5 - d))


def coverage_circle(x, y, cx, cy, r):
    return max(0.0, min(1.0, 0.5 - (math.hypot(x - cx, y - cy) - r)))


def draw_icon(recording):
    pixels = [[(0, 0, 0, 0.0)] * SIZE for _ in range(SIZE)]  # r, g, b, alpha
    for y in range(SIZE):
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
            color, alpha = (0, 0, 0), 0.0
            # Monitor body.
            a = coverage_rect(px, py, 3, 7, 45, 37, 4)
            if a > 0:
                color, alpha = (38, 50, 72), a
            # Screen.
            s = coverage_rect(px, py, 7, 11, 41, 33, 2)
            if s > 0:
                screen = (60, 150, 220) if not recording else (40, 58, 84)
                shade = 1.0 - (py - 11) / 40.0
                screen = tuple(int(c * (0.8 + 0.2 * shade)) for c in screen)
                color = blend(color, screen, s)
            # Stand.
            st = coverage_rect(px, py, 19, 37, 29, 41, 0.5) + coverage_rect(px, py, 13, 40, 35, 44, 2)
            st = min(1.0, st)
            if st > 0:
                color = blend(color, (38, 50, 72), st) if alpha > 0 else (38, 50, 72)
                alpha = max(alpha, st)
            if not recording:
                # A white lens in the screen: the idle recorder.
                ring = coverage_circle(px, py, 24, 22, 8) - coverage_circle(px, py, 24, 22, 5)
                if ring > 0:
                    color = blend(color, (255, 255, 255), ring)
                dot = coverage_circle(px, py, 24, 22, 3)
                if dot > 0:
                    color = blend(color, (255, 255, 255), dot)
            else:
                # A red record dot with a bright rim: recording now.
                rim = coverage_circle(px, py, 24, 22, 10)
                if rim > 0:
                    color = blend(color, (255, 235, 235), rim)
                dot = coverage_circle(px, py, 24, 22, 8.5)
                if dot > 0:
                    color = blend(color, (226, 32, 32), dot)
            pixels[y][x] = (*color, alpha)
    return pixels


def ico_bytes(pixels):
    # One 48x48 image, 32 bits per pixel: BITMAPINFOHEADER (double height), XOR rows bottom-up, AND mask.
    xor = bytearray()
    for y in reversed(range(SIZE)):
        for x in range(SIZE):
            r, g, b, a = pixels[y][x]
            xor += bytes((b, g, r, int(round(a * 255))))
    mask_row = ((SIZE + 31) // 32) * 4
    andmask = bytearray()
    for y in reversed(range(SIZE)):
        row = bytearray(mask_row)
        for x in range(SIZE):
            if pixels[y][x][3] < 0.5:
                row[x // 8] |= 0x80 >> (x % 8)
        andmask += row
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    image = header + xor + andmask
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return directory + image


def background_bytes():
    width, height = 300, 124
    row_bytes = (width * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            # A pale blue-grey ground with faint diagonal lines: texts over it stay readable.
            base = 236 - int(8 * y / height)
            line = ((x + y) % 12) == 0
            r, g, b = base - 6, base - 2, base + 6
            if line:
                r, g, b = r - 7, g - 6, b - 4
            row += bytes((min(255, b), min(255, g), min(255, r)))
        row += bytes(row_bytes - len(row))
        data += row
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return file_header + info + data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src', 'res')
    with open(os.path.join(out, 'idle.ico'), 'wb') as f:
        f.write(ico_bytes(draw_icon(False)))
    with open(os.path.join(out, 'recording.ico'), 'wb') as f:
        f.write(ico_bytes(draw_icon(True)))
    with open(os.path.join(out, 'background.bmp'), 'wb') as f:
        f.write(background_bytes())


if __name__ == '__main__':
    main()
