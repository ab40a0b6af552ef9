"""The real program on a scaled display (the rig's rows dpi120 and dpi144: the prefix's LogPixels),
with the scene of screenlib on the screen: the control window lays out at that DPI without clipped
or overlapping controls (its screenshot is kept in the build folder, scaled-display-<dpi>.png), full
screen records the monitor's pixels one to one, the region frame records exactly its interior, and
the pointer lands on its place to within a pixel."""
import collections
import os
import subprocess
import unittest

import controlslib as c
import screenlib as s
import vantlib as v

IDC_START, IDC_STOP = c.IDC_START, c.IDC_STOP
# The visible controls, with the width of the border in which a button draws its frame and focus
# rectangle rather than its text.
CONTROLS = {IDC_START: 5, IDC_STOP: 5, c.IDC_RECORD_SOUND: 0, c.IDC_FULL_SCREEN: 0, c.IDC_WEB_LINK: 0,
            c.IDC_VIEW_RECORDING: 0}


def row_dpi():
    """The DPI of the row this test runs on, from the rig's table."""
    row = os.environ.get('VANT_RIG_ROW', 'default')
    with open(os.path.join(v.SOURCE_DIR, 'scripts', 'rig-rows'), encoding='utf-8') as table:
        for line in table:
            fields = line.split()
            if fields and fields[0] == row:
                return int(fields[3])
    raise AssertionError(f'no row {row} in scripts/rig-rows')


def ink_box(image, image_width, rect):
    """Box (relative to rect) of the pixels that differ clearly from the rect's commonest colour."""
    left, top, width, height = rect
    pixels = [tuple(image[((top + y) * image_width + left + x) * 3:((top + y) * image_width + left + x) * 3 + 3])
              for y in range(height) for x in range(width)]
    background = collections.Counter(pixels).most_common(1)[0][0]
    box = None
    for y in range(height):
        for x in range(width):
            p = pixels[y * width + x]
            if sum(abs(p[k] - background[k]) for k in range(3)) > 150:
                box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
    return box


class ScaledDisplayTest(s.ScreenRecordingCase):
    @classmethod
    def setUpClass(cls):
        cls.dpi = row_dpi()
        found, dpi = s.monitors()
        # The row's set-up, not the program, is at fault when this fails (scripts/rig.sh).
        assert dpi == cls.dpi and cls.dpi != 96, f'the rig shows {dpi} DPI, not the row\'s {cls.dpi}'
        cls.primary = next(m for m in found if m[5])[1:5]

    def test_control_window_lays_out_without_clipped_or_overlapping_controls(self):
        p, w = self.start()
        path = os.path.join(v.BUILD_DIR, f'scaled-display-{self.dpi}.png')
        v.screenshot(path, (w.left, w.top, w.width, w.height))
        print('the control window at', self.dpi, 'DPI:', path, (w.width, w.height))
        shot = s.screen()
        screen_width = self.virtual[2]
        rects = {}
        for control, border in CONTROLS.items():
            item = c.item(w, control)
            self.assertTrue(item.visible, control)
            rect = (item.left, item.top, item.width, item.height)
            rects[control] = rect
            # Inside the window, clear of its frame.
            self.assertTrue(w.left + 2 <= item.left and item.left + item.width <= w.left + w.width - 2 and
                            w.top + 2 <= item.top and item.top + item.height <= w.top + w.height - 2,
                            f'control {control} {rect} lies outside the window {w}')
            inner = (item.left + border - self.virtual[0], item.top + border - self.virtual[1],
                     item.width - 2 * border, item.height - 2 * border)
            box = ink_box(shot, screen_width, inner)
            print(f'  control {control}: {rect}, its text {box} of {inner[2]}x{inner[3]}')
            self.assertIsNotNone(box, f'control {control} shows nothing')
            # A clipped text runs into the control's last column or row (and a button's first).
            self.assertLess(box[2], inner[2] - 1, f'control {control}: its text is cut at the right')
            self.assertLess(box[3], inner[3] - 1, f'control {control}: its text is cut at the bottom')
            if border:
                self.assertGreater(box[0], 0, f'control {control}: its text is cut at the left')
        # The two check boxes are adjacent in dialog units (top 10 and 21, height 11); each control's
        # top and height are rounded to pixels on their own, so at 120 DPI they share a row.
        for a in rects:
            for b in rects:
                if a < b:
                    (al, at, aw, ah), (bl, bt, bw, bh) = rects[a], rects[b]
                    across = min(al + aw, bl + bw) - max(al, bl)
                    down = min(at + ah, bt + bh) - max(at, bt)
                    self.assertFalse(across > 1 and down > 1, f'controls {a} {rects[a]} and {b} {rects[b]} overlap')
        self.assertEqual(p.close(), 0)

    def test_full_screen_records_the_monitors_pixels(self):
        p, w = self.start()
        pointer = s.pointer_place_near(700, 300)
        self.point_at(*pointer)
        self.record(w, 1.5, self.primary, pointer)
        self.assertEqual(p.close(), 0)

    def test_region_frame_records_exactly_its_interior(self):
        p, w = self.start()
        frame = self.region_frame(w)
        self.assertEqual(self.frame_rect(), (100, 100, 600, 400))
        # The band is 5 pixels at any DPI: the frame is drawn in screen pixels.
        green = s.screen()
        for x, y in ((102, 300), (697, 300), (400, 102), (400, 497)):
            sx, sy = self.x_point(x, y)
            o = (sy * self.virtual[2] + sx) * 3
            self.assertEqual(tuple(green[o:o + 3]), (0, 255, 0), f'the band at {x},{y}')
        for x, y in ((106, 300), (693, 300), (400, 106), (400, 493)):
            sx, sy = self.x_point(x, y)
            o = (sy * self.virtual[2] + sx) * 3
            self.assertNotEqual(tuple(green[o:o + 3]), (0, 255, 0), f'the hollow at {x},{y}')
        pointer = s.pointer_place_near(400, 300)
        self.point_at(*pointer, w)
        self.record(w, 2.0, (105, 105, 590, 390), pointer)
        self.assertEqual(p.close(), 0)


if __name__ == '__main__':
    unittest.main(verbosity=2)
