#!/usr/bin/env python3
"""Writes assets/images/city.svg, the night skyline.

Thousands of windows are no work for a hand, so this script lays out the buildings and their windows
from a fixed seed. The SVG it writes is the source the build renders.

The skyline repeats every WIDTH units: anything that crosses the right edge is drawn again one
width to the left, so two copies placed side by side join without a seam. Nothing but plain
upright rectangles may touch the seam itself, and no edge lies on it, so the first pixel column is
the same as the last.

    python3 tools/artgen/gen_city.py > assets/images/city.svg
"""

import random

WIDTH, HEIGHT = 1683, 360
SEAM_GUARD = 3  # units each side of the seam kept free of edges


class Canvas:
    def __init__(self):
        self.items = []

    def _copies(self, x0, x1):
        shifts = [0]
        if x1 > WIDTH:
            shifts.append(-WIDTH)
        if x0 < 0:
            shifts.append(WIDTH)
        return shifts

    @staticmethod
    def _near_seam(x):
        m = x % WIDTH
        return min(m, WIDTH - m) < SEAM_GUARD

    def _crosses_seam(self, x0, x1):
        for s in (0, WIDTH, -WIDTH):
            if x0 + s - SEAM_GUARD < 0 < x1 + s + SEAM_GUARD:
                return True
        return False

    def rect(self, x, y, w, h, fill, extra=""):
        x0, x1 = x, x + w
        if self._near_seam(x0) or self._near_seam(x1):
            return False
        for s in self._copies(x0, x1):
            self.items.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"%s/>'
                              % (x + s, y, w, h, fill, extra))
        return True

    def shape(self, x0, x1, svg):
        """Any other shape, given with its horizontal extent; shapes never straddle the seam."""
        if self._crosses_seam(x0, x1):
            return False
        shifts = self._copies(x0, x1)
        for s in shifts:
            if s:
                self.items.append('<g transform="translate(%d,0)">%s</g>' % (s, svg))
            else:
                self.items.append(svg)
        return True


def grey(v):
    return "#%02x%02x%02x" % (v, v, v)


def windows(c, rnd, x, top, w, bottom, style, lit_p, lit, dim, unlit):
    if style == "grid":
        ww, wh, gx, gy = rnd.choice([(5, 7, 5, 6), (6, 8, 5, 7), (4, 6, 4, 6), (7, 9, 6, 7)])
    elif style == "bands":
        ww, wh, gx, gy = rnd.choice([(3, 5, 2, 7), (4, 4, 2, 8)])
    else:  # tall strips
        ww, wh, gx, gy = rnd.choice([(3, 14, 5, 6), (4, 18, 6, 6)])
    margin = max(6, (w - ((w - 12) // (ww + gx)) * (ww + gx) + gx) // 2)
    cols = max(1, (w - 2 * margin + gx) // (ww + gx))
    y = top + 12
    floor = 0
    while y + wh < bottom - 8:
        # Whole floors tend to be lit or dark together, as offices are.
        floor_p = lit_p * rnd.choice([0.2, 1.0, 1.0, 1.5, 2.2])
        for i in range(cols):
            wx = x + margin + i * (ww + gx)
            r = rnd.random()
            fill = lit if r < floor_p * 0.7 else dim if r < floor_p else unlit
            if fill:
                c.rect(wx, y, ww, wh, fill)
        y += wh + gy
        floor += 1


def building(c, rnd, x, w, h, layer):
    top = HEIGHT - h
    body, light, shadow, lit, dim, unlit, lit_p = layer
    c.rect(x, top, w, h, body)
    # Moonlight on the left face, shade on the right.
    c.rect(x, top, 2, h, light)
    c.rect(x + w - 3, top, 3, h, shadow)
    kind = rnd.random()
    cx = x + w // 2
    if kind < 0.22 and w > 50:
        # Set-back crown: a narrower block on the roof.
        bw = w - rnd.choice([16, 20, 28])
        bh = rnd.randint(14, 30)
        bx = x + (w - bw) // 2
        c.rect(bx, top - bh, bw, bh, body)
        c.rect(bx, top - bh, 2, bh, light)
        c.rect(bx, top - bh - 3, bw, 3, light)
        if rnd.random() < 0.6:
            c.shape(cx - 1, cx + 2, '<rect x="%d" y="%d" width="2" height="%d" fill="%s"/>'
                    '<circle cx="%d" cy="%d" r="2.2" fill="#fff"/>'
                    % (cx - 1, top - bh - 34, 34, light, cx, top - bh - 34))
    elif kind < 0.36:
        # Spire.
        sh = rnd.randint(30, 60)
        c.shape(x, x + w, '<polygon points="%d,%d %d,%d %d,%d" fill="%s"/>'
                '<polygon points="%d,%d %d,%d %d,%d" fill="%s"/>'
                % (x + 6, top, cx, top - sh, x + w - 6, top, body, x + 6, top, cx, top - sh, cx, top, light))
    elif kind < 0.48 and w > 60:
        # Water tower on stilts.
        tx = x + rnd.randint(8, w - 34)
        c.shape(tx, tx + 26, '<rect x="%d" y="%d" width="2" height="10" fill="%s"/>'
                '<rect x="%d" y="%d" width="2" height="10" fill="%s"/>'
                '<rect x="%d" y="%d" width="22" height="16" rx="3" fill="%s"/>'
                '<polygon points="%d,%d %d,%d %d,%d" fill="%s"/>'
                % (tx + 4, top - 10, shadow, tx + 18, top - 10, shadow, tx + 1, top - 26, body,
                   tx, top - 26, tx + 12, top - 34, tx + 24, top - 26, light))
    elif kind < 0.58 and w > 40:
        # Dome.
        r = min(w // 2 - 6, 26)
        c.shape(cx - r, cx + r, '<path d="M%d,%d A%d,%d 0 0 1 %d,%d Z" fill="%s"/>'
                '<path d="M%d,%d A%d,%d 0 0 1 %d,%d L%d,%d Z" fill="%s" opacity="0.6"/>'
                '<rect x="%d" y="%d" width="2" height="14" fill="%s"/>'
                % (cx - r, top, r, r, cx + r, top, body, cx - r, top, r, r, cx, top - r, cx, top, light,
                   cx - 1, top - r - 13, light))
    elif kind < 0.72:
        # Antenna mast with a beacon.
        ah = rnd.randint(20, 46)
        ax = x + rnd.randint(6, max(7, w - 8))
        c.shape(ax - 3, ax + 4, '<rect x="%d" y="%d" width="2" height="%d" fill="%s"/>'
                '<circle cx="%d" cy="%d" r="2.4" fill="#fff"/>' % (ax, top - ah, ah, light, ax + 1, top - ah))
    # Roof ledge.
    c.rect(x - 1, top, w + 2, 3, light)
    style = rnd.choice(["grid", "grid", "bands", "strips"])
    windows(c, rnd, x, top, w, HEIGHT, style, lit_p, lit, dim, unlit)


def row(c, rnd, layer, x_start, widths, heights, gap):
    x = x_start
    while x < x_start + WIDTH:
        w = rnd.randint(*widths)
        h = rnd.choice(heights) + rnd.randint(-12, 12)
        # Keep every building edge off the seam.
        if Canvas._near_seam(x) or Canvas._near_seam(x - 1):
            x += 2 * SEAM_GUARD + 2
        if Canvas._near_seam(x + w) or Canvas._near_seam(x + w + 1):
            w += 2 * SEAM_GUARD + 2
        building(c, rnd, x, w, h, layer)
        x += w + rnd.randint(*gap)


def main():
    rnd = random.Random(7)
    c = Canvas()
    # body, left light, right shade, lit window, dim window, unlit window, share lit
    far = (grey(110), grey(140), grey(84), grey(205), grey(160), None, 0.22)
    mid = (grey(150), grey(200), grey(112), grey(255), grey(215), grey(100), 0.32)
    near = (grey(92), grey(130), grey(62), grey(240), grey(190), grey(70), 0.28)
    row(c, rnd, far, 10, (36, 80), [210, 255, 305, 180, 240, 330], (-8, 10))
    row(c, rnd, mid, 37, (60, 130), [140, 180, 220, 110, 250, 160], (6, 30))
    row(c, rnd, near, 81, (70, 160), [60, 80, 95, 110, 70], (14, 70))

    print('<?xml version="1.0" encoding="UTF-8"?>')
    print('<!-- Night skyline, %d x %d, repeating left to right. Greys only: the game tints it with the '
          'level colour. Written by tools/artgen/gen_city.py. -->' % (WIDTH, HEIGHT))
    print('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % (WIDTH, HEIGHT, WIDTH, HEIGHT))
    for item in c.items:
        print(item)
    print('</svg>')


if __name__ == "__main__":
    main()
