#!/usr/bin/env python3
"""Writes assets/images/zandrix_sheet.svg, the jewel sheet.

The facets of a cut stone are many small polygons whose shade follows the way each one faces the
light; working them out by hand is error-prone, so this script does the geometry once. The SVG it
writes is the source the build renders; tweak colours there or here and run this again.

    python3 tools/artgen/gen_sheet.py > assets/images/zandrix_sheet.svg
"""

import math

CELL_W, CELL_H = 92, 98
CX, CY = 46.0, 46.0  # the jewel sits on the 92 x 92 cell; the last 6 rows hold its shadow
TO_LIGHT = (-0.42, -0.91)  # light from above, a little from the left


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def hexcolor(c):
    return "#%02x%02x%02x" % c


def pts(points):
    return " ".join("%.2f,%.2f" % p for p in points)


def scaled(points, k, cx=CX, cy=CY):
    return [(cx + (x - cx) * k, cy + (y - cy) * k) for x, y in points]


def regular(n, r, phase_deg, cx=CX, cy=CY, sx=1.0):
    out = []
    for i in range(n):
        a = math.radians(phase_deg + 360.0 * i / n)
        out.append((cx + r * sx * math.cos(a), cy + r * math.sin(a)))
    return out


def facing(p, q, cx=CX, cy=CY):
    """How much the facet on edge p-q faces the light, -1 to 1."""
    mx, my = (p[0] + q[0]) / 2 - cx, (p[1] + q[1]) / 2 - cy
    ex, ey = q[0] - p[0], q[1] - p[1]
    nx, ny = ey, -ex  # edge normal; pick the side that points away from the centre
    if nx * mx + ny * my < 0:
        nx, ny = -nx, -ny
    ln = math.hypot(nx, ny) or 1.0
    return (nx * TO_LIGHT[0] + ny * TO_LIGHT[1]) / ln


class Stone:
    def __init__(self, name, base, light, dark, ink):
        self.name, self.base, self.light, self.dark, self.ink = name, base, light, dark, ink

    def shade(self, s, lift=0.0):
        s = max(-1.0, min(1.0, s + lift))
        if s >= 0:
            return hexcolor(mix(self.base, self.light, 0.80 * s))
        return hexcolor(mix(self.base, self.dark, 0.85 * -s))


def ring(stone, outer, inner, out, lift=0.0):
    n = len(outer)
    for i in range(n):
        p, q = outer[i], outer[(i + 1) % n]
        s = facing(p, q)
        out.append('<polygon points="%s" fill="%s"/>' % (pts([p, q, inner[(i + 1) % n], inner[i]]),
                                                          stone.shade(s, lift)))


def star_facets(stone, table, outer_k, out):
    """Kite points pushed out from the middle of each table edge: the sparkle of a brilliant cut."""
    n = len(table)
    for i in range(n):
        p, q = table[i], table[(i + 1) % n]
        m = ((p[0] + q[0]) / 2, (p[1] + q[1]) / 2)
        tip = (CX + (m[0] - CX) * outer_k, CY + (m[1] - CY) * outer_k)
        s = facing(p, q)
        out.append('<polygon points="%s" fill="%s"/>' % (pts([p, tip, q]), stone.shade(-0.5 * s + 0.2)))


def ridge(p, t):
    """A thin light line from a corner of the stone to the matching corner of its table."""
    return ('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#fff" stroke-opacity="0.35" '
            'stroke-width="1"/>' % (p[0], p[1], t[0], t[1]))


def ridged_body(stone, outer, table, star_k):
    """Side facets, each split in two by the ridge from its corner, then star facets on the table."""
    def body(o):
        ring(stone, outer, table, o)
        for p, t in zip(outer, table):
            o.append(ridge(p, t))
        star_facets(stone, table, star_k, o)
    return body


def gem(stone, outline, table, body, extra=None, outline_path=None):
    """outline: points of the silhouette; body: callable that appends facet polygons."""
    name = stone.name
    shape = outline_path or '<polygon points="%s"/>' % pts(outline)
    o = []
    o.append('<g id="%s">' % name)
    # Drop shadow, reaching into the bottom rows that overlap the cell below.
    o.append('<g transform="translate(0,4.5)" fill="#000" opacity="0.55" filter="url(#soft)">%s</g>' % shape)
    # Dark body first so hairline gaps between facets never show the well through.
    o.append('<g fill="%s">%s</g>' % (hexcolor(stone.dark), shape))
    body(o)
    o.append('<polygon points="%s" fill="url(#%s-table)"/>' % (pts(table), name))
    if extra:
        extra(o)
    # Facet edges: thin dark seams, then the bright rim of the table.
    o.append('<polygon points="%s" fill="none" stroke="%s" stroke-opacity="0.55" stroke-width="0.9" '
             'stroke-linejoin="round"/>' % (pts(table), hexcolor(stone.dark)))
    # Gloss over the upper half, clipped to the stone.
    o.append('<g clip-path="url(#%s-clip)"><rect x="0" y="0" width="92" height="46" fill="url(#gloss)"/>'
             '</g>' % name)
    o.append('<g fill="none" stroke="%s" stroke-width="2.6" stroke-linejoin="round">%s</g>'
             % (hexcolor(stone.ink), shape))
    o.append('</g>')
    return o


def table_gradient(stone):
    return ('<linearGradient id="%s-table" x1="0.15" y1="0" x2="0.85" y2="1">'
            '<stop offset="0" stop-color="%s"/><stop offset="0.55" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></linearGradient>'
            % (stone.name, hexcolor(mix(stone.base, stone.light, 0.75)), hexcolor(mix(stone.base, stone.light, 0.2)),
               hexcolor(mix(stone.base, stone.dark, 0.25))))


def sparkle(x, y, r, o, opacity=1.0):
    """A four-pointed twinkle with a soft halo."""
    o.append('<circle cx="%.1f" cy="%.1f" r="%.1f" fill="url(#halo)" opacity="%.2f"/>' % (x, y, r * 1.1, opacity))
    w = r * 0.16
    o.append('<path d="M%.1f,%.1f Q%.1f,%.1f %.1f,%.1f Q%.1f,%.1f %.1f,%.1f Q%.1f,%.1f %.1f,%.1f '
             'Q%.1f,%.1f %.1f,%.1f Z" fill="#fff" opacity="%.2f"/>'
             % (x, y - r, x + w, y - w, x + r, y, x + w, y + w, x, y + r, x - w, y + w, x - r, y,
                x - w, y - w, x, y - r, opacity))


def main():
    defs = []
    frames = []
    clips = []

    defs.append('<clipPath id="frame"><rect x="0" y="0" width="%d" height="%d"/></clipPath>' % (CELL_W, CELL_H))
    defs.append('<filter id="soft" x="-20%" y="-20%" width="140%" height="140%">'
                '<feGaussianBlur stdDeviation="2"/></filter>')
    defs.append('<linearGradient id="gloss" x1="0" y1="0" x2="0" y2="1">'
                '<stop offset="0" stop-color="#fff" stop-opacity="0.42"/>'
                '<stop offset="1" stop-color="#fff" stop-opacity="0"/></linearGradient>')
    defs.append('<radialGradient id="halo"><stop offset="0" stop-color="#fff" stop-opacity="0.9"/>'
                '<stop offset="0.35" stop-color="#fff" stop-opacity="0.35"/>'
                '<stop offset="1" stop-color="#fff" stop-opacity="0"/></radialGradient>')

    # 1 ruby: red, square (princess cut).
    ruby = Stone("ruby", (226, 24, 52), (255, 170, 180), (96, 0, 16), (40, 0, 8))
    sq = [(9, 9), (83, 9), (83, 83), (9, 83)]
    sq_t = scaled(sq, 0.52)

    # Princess cut: corner ridges split each side facet in two.
    frames.append((ruby, sq, sq_t, ridged_body(ruby, sq, sq_t, 1.45), None, None))

    # 2 topaz: amber-yellow, triangle pointing up (trillion cut).
    topaz = Stone("topaz", (255, 176, 0), (255, 246, 176), (150, 62, 0), (64, 24, 0))
    side = 88.0
    h = side * math.sqrt(3) / 2
    top_y = CY - h / 2 - 3.5
    tri = [(CX, top_y), (CX + side / 2, top_y + h), (CX - side / 2, top_y + h)]
    tcx, tcy = CX, top_y + h * 2 / 3  # centroid, so the table stays centred in the stone
    tri_t = scaled(tri, 0.47, tcx, tcy)

    def topaz_body(o):
        n = 3
        for i in range(n):
            p, q = tri[i], tri[(i + 1) % n]
            s = facing(p, q, tcx, tcy)
            o.append('<polygon points="%s" fill="%s"/>' % (pts([p, q, tri_t[(i + 1) % n], tri_t[i]]),
                                                              topaz.shade(s)))
            o.append(ridge(p, tri_t[i]))
        # Split facets toward the corners for sparkle.
        for i in range(n):
            p, q = tri_t[i], tri_t[(i + 1) % n]
            m = ((p[0] + q[0]) / 2, (p[1] + q[1]) / 2)
            tip = (tcx + (m[0] - tcx) * 1.7, tcy + (m[1] - tcy) * 1.7)
            o.append('<polygon points="%s" fill="%s"/>' % (pts([p, tip, q]),
                                                              topaz.shade(-0.5 * facing(p, q, tcx, tcy) + 0.2)))

    frames.append((topaz, tri, tri_t, topaz_body, None, None))

    # 3 emerald: green, flat-topped hexagon, step cut.
    emerald = Stone("emerald", (20, 190, 80), (190, 255, 200), (0, 78, 36), (0, 34, 14))
    hexa = regular(6, 43, 0, sx=1.0)
    hexa = [(x, CY + (y - CY) * 0.98) for x, y in hexa]
    hex_m = scaled(hexa, 0.77)
    hex_t = scaled(hexa, 0.54)

    def emerald_body(o):
        ring(emerald, hexa, hex_m, o)
        ring(emerald, hex_m, hex_t, o, lift=0.25)

    frames.append((emerald, hexa, hex_t, emerald_body, None, None))

    # 4 sapphire: blue, round brilliant.
    sapphire = Stone("sapphire", (34, 96, 255), (176, 210, 255), (8, 24, 110), (4, 10, 50))
    R = 41.0
    circ = regular(32, R, 0)
    oct_t = regular(8, R * 0.56, 22.5)

    def sapphire_body(o):
        # Eight wedges from the table out to the rim, drawn as arcs.
        for i in range(8):
            p, q = oct_t[i], oct_t[(i + 1) % 8]
            a0 = math.radians(22.5 + 45 * i)
            a1 = math.radians(22.5 + 45 * (i + 1))
            P0 = (CX + R * math.cos(a0), CY + R * math.sin(a0))
            P1 = (CX + R * math.cos(a1), CY + R * math.sin(a1))
            s = facing(p, q)
            o.append('<path d="M%.2f,%.2f L%.2f,%.2f A%.1f,%.1f 0 0 1 %.2f,%.2f L%.2f,%.2f Z" fill="%s"/>'
                     % (p[0], p[1], P0[0], P0[1], R, R, P1[0], P1[1], q[0], q[1], sapphire.shade(s)))
            o.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#fff" stroke-opacity="0.3" '
                     'stroke-width="1"/>' % (P0[0], P0[1], p[0], p[1]))
        star_facets(sapphire, oct_t, 1.62, o)

    frames.append((sapphire, circ, oct_t, sapphire_body, None,
                   '<circle cx="%.1f" cy="%.1f" r="%.1f"/>' % (CX, CY, R)))

    # 5 amethyst: purple, upright rhombus.
    amethyst = Stone("amethyst", (168, 48, 232), (236, 192, 255), (64, 10, 110), (28, 0, 50))
    rh = [(CX, 3.5), (CX + 38, CY), (CX, 88.5), (CX - 38, CY)]
    rh_t = scaled(rh, 0.5)

    frames.append((amethyst, rh, rh_t, ridged_body(amethyst, rh, rh_t, 1.5), None, None))

    # 6 crystal: icy cyan, five-pointed star.
    crystal = Stone("crystal", (70, 220, 250), (245, 255, 255), (10, 100, 140), (0, 40, 60))
    star = []
    for i in range(10):
        r = 45.0 if i % 2 == 0 else 20.5
        a = math.radians(-90 + 36 * i)
        star.append((CX + r * math.cos(a), CY + 3 + r * math.sin(a)))
    scx, scy = CX, CY + 3
    star_t = [star[i] for i in range(1, 10, 2)]  # inner corners form the table, a pentagon
    star_t = scaled(star_t, 0.55, scx, scy)

    def crystal_body(o):
        # Each arm is a ridge: one lit half and one shaded half.
        for i in range(0, 10, 2):
            tip = star[i]
            left, right = star[(i - 1) % 10], star[(i + 1) % 10]
            tl, tr = star_t[((i - 1) % 10) // 2], star_t[((i + 1) % 10) // 2]
            mid = ((tl[0] + tr[0]) / 2, (tl[1] + tr[1]) / 2)
            for a, ta in ((left, tl), (right, tr)):
                s = facing(a, tip, scx, scy)
                o.append('<polygon points="%s" fill="%s"/>' % (pts([tip, a, ta, mid]), crystal.shade(s)))
            o.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#fff" stroke-opacity="0.5" '
                     'stroke-width="1"/>' % (tip[0], tip[1], mid[0], mid[1]))

    frames.append((crystal, star, star_t, crystal_body, None, None))

    out = []
    for index, (stone, outline, table, body, extra, outline_path) in enumerate(frames):
        defs.append(table_gradient(stone))
        clip = outline_path or '<polygon points="%s"/>' % pts(outline)
        clips.append('<clipPath id="%s-clip">%s</clipPath>' % (stone.name, clip))
        col, row = index % 4, index // 4
        # The frame clip keeps blurred shadows and halos from bleeding into the neighbouring frames.
        out.append('<g transform="translate(%d,%d)" clip-path="url(#frame)">' % (col * CELL_W, row * CELL_H))
        out.extend(gem(stone, outline, table, body, extra, outline_path))
        # A glint on the upper-left of every stone.
        tl = min(table, key=lambda p: p[0] + p[1] * 1.3)
        sparkle(tl[0] + 3, tl[1] + 3, 9, out, 0.95)
        out.append('</g>')

    # 7 special: a rainbow block in a gold bevel, filling the whole cell so it reads apart from any jewel.
    defs.append('<linearGradient id="rainbow" x1="0" y1="0" x2="1" y2="1">'
                '<stop offset="0" stop-color="#ff3b5c"/><stop offset="0.18" stop-color="#ff9a1f"/>'
                '<stop offset="0.34" stop-color="#ffe93a"/><stop offset="0.5" stop-color="#3ee07a"/>'
                '<stop offset="0.66" stop-color="#2ec8ff"/><stop offset="0.82" stop-color="#5b6bff"/>'
                '<stop offset="1" stop-color="#c44dff"/></linearGradient>')
    defs.append('<linearGradient id="gold" x1="0" y1="0" x2="0" y2="1">'
                '<stop offset="0" stop-color="#fff6c4"/><stop offset="0.45" stop-color="#f2c23c"/>'
                '<stop offset="0.55" stop-color="#c98a12"/><stop offset="1" stop-color="#ffe07a"/>'
                '</linearGradient>')
    defs.append('<radialGradient id="core" cx="0.5" cy="0.5" r="0.5">'
                '<stop offset="0" stop-color="#fff" stop-opacity="0.95"/>'
                '<stop offset="0.45" stop-color="#fff" stop-opacity="0.35"/>'
                '<stop offset="1" stop-color="#fff" stop-opacity="0"/></radialGradient>')
    defs.append('<clipPath id="block-clip"><rect x="9" y="9" width="74" height="74" rx="9"/></clipPath>')
    s = []
    s.append('<g transform="translate(%d,%d)" clip-path="url(#frame)" id="special">' % (2 * CELL_W, 1 * CELL_H))
    s.append('<rect x="3" y="7.5" width="86" height="86" rx="14" fill="#000" opacity="0.55" filter="url(#soft)"/>')
    s.append('<rect x="3" y="3" width="86" height="86" rx="14" fill="url(#gold)" stroke="#3a2200" '
             'stroke-width="2.6"/>')
    s.append('<rect x="7" y="7" width="78" height="78" rx="11" fill="none" stroke="#fffbe0" '
             'stroke-opacity="0.8" stroke-width="1.2"/>')
    s.append('<rect x="9" y="9" width="74" height="74" rx="9" fill="url(#rainbow)" stroke="#5a3000" '
             'stroke-width="1.6"/>')
    s.append('<g clip-path="url(#block-clip)">')
    # Bright diagonal stripes turn the gradient into a candy block.
    for k in range(-4, 6):
        x = 9 + k * 18
        s.append('<polygon points="%d,9 %d,9 %d,83 %d,83" fill="#fff" opacity="0.18"/>'
                 % (x, x + 8, x + 8 - 74, x - 74))
    s.append('<circle cx="46" cy="46" r="34" fill="url(#core)"/>')
    s.append('<rect x="9" y="9" width="74" height="34" fill="url(#gloss)"/>')
    s.append('</g>')
    sp = []
    sparkle(46, 46, 24, sp, 1.0)
    s.extend(sp)
    s.append('<circle cx="46" cy="46" r="5" fill="#fff"/>')
    sp = []
    sparkle(22, 22, 7, sp, 0.9)
    sparkle(70, 68, 5, sp, 0.8)
    s.extend(sp)
    s.append('</g>')

    print('<?xml version="1.0" encoding="UTF-8"?>')
    print('<!-- Jewel sheet: frames of 92 x 98, 4 across, 2 down. 1 ruby square, 2 topaz triangle, '
          '3 emerald hexagon, 4 sapphire circle, 5 amethyst rhombus, 6 crystal star, 7 special block, '
          '8 empty. Each jewel centres on the 92 x 92 cell; its shadow falls into the last 6 rows, '
          'which overlap the tile below. Written by tools/artgen/gen_sheet.py. -->')
    print('<svg xmlns="http://www.w3.org/2000/svg" width="368" height="196" viewBox="0 0 368 196">')
    print('<defs>')
    for d in defs + clips:
        print(d)
    print('</defs>')
    for line in out + s:
        print(line)
    print('</svg>')


if __name__ == "__main__":
    main()
