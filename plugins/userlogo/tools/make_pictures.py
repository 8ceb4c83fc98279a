#!/usr/bin/env python3
"""Draws the logo provider's pictures and writes them as C++ source.

Bitmaps 104 (the System Error dialog's picture) and 105 (the note's picture)
are drawn with a few shapes onto a 16-colour canvas and written as rows of
hexadecimal colour indices; metafile 81 (the About dialog's logo) is written
as the words of a Windows metafile. Run it from anywhere; it rewrites
src/pictures.inc next to this script's folder:

    python3 plugins/userlogo/tools/make_pictures.py
"""
import math
import os

# The standard 16-colour palette, in index order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


class Canvas:
    def __init__(self, width, height, fill):
        self.width, self.height = width, height
        self.px = [[fill] * width for _ in range(height)]

    def put(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c, t=1):
        self.rect(x0, y0, x1, y0 + t, c)
        self.rect(x0, y1 - t, x1, y1, c)
        self.rect(x0, y0, x0 + t, y1, c)
        self.rect(x1 - t, y0, x1, y1, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c, t):
        """A line of thickness t between two points (pixel centres)."""
        lo_x, hi_x = int(min(x0, x1) - t), int(max(x0, x1) + t) + 1
        lo_y, hi_y = int(min(y0, y1) - t), int(max(y0, y1) + t) + 1
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy or 1
        for y in range(lo_y, hi_y + 1):
            for x in range(lo_x, hi_x + 1):
                u = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
                px, py = x0 + u * dx, y0 + u * dy
                if (x - px) ** 2 + (y - py) ** 2 <= (t / 2) ** 2:
                    self.put(x, y, c)

    def polygon(self, points, c):
        ys = [p[1] for p in points]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            cy = y + 0.5
            xs = []
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay <= cy < by) or (by <= cy < ay):
                    xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(int(math.ceil(a - 0.5)), int(math.floor(b - 0.5)) + 1):
                    self.put(x, y, c)

    def rows(self):
        return ["".join("0123456789ABCDEF"[c] for c in row) for row in self.px]


def photo(cv, x0, y0, x1, y1):
    """A framed landscape: sky, sun, two hills."""
    cv.rect(x0, y0, x1, y1, WHITE)
    cv.frame(x0, y0, x1, y1, BLACK)
    ix0, iy0, ix1, iy1 = x0 + 4, y0 + 4, x1 - 4, y1 - 4
    cv.rect(ix0, iy0, ix1, iy1, AQUA)
    w, h = ix1 - ix0, iy1 - iy0
    cv.disc(ix0 + w * 0.72, iy0 + h * 0.3, min(w, h) * 0.13, YELLOW)
    cv.polygon([(ix0, iy1), (ix0, iy0 + h * 0.62), (ix0 + w * 0.35, iy0 + h * 0.38),
                (ix0 + w * 0.7, iy1)], GREEN)
    cv.polygon([(ix0 + w * 0.3, iy1), (ix0 + w * 0.68, iy0 + h * 0.5), (ix1, iy0 + h * 0.7),
                (ix1, iy1)], LIME)
    cv.frame(ix0 - 1, iy0 - 1, ix1 + 1, iy1 + 1, GREY)


def error_picture():
    """104, 108 x 122: a picture whose catalog card is torn, with a stop sign."""
    cv = Canvas(108, 122, SILVER)
    cv.rect(14, 10, 96, 94, GREY)            # shadow of the card
    cv.rect(10, 6, 92, 90, WHITE)
    cv.frame(10, 6, 92, 90, BLACK, 2)
    photo(cv, 18, 14, 84, 62)
    for y in (70, 76, 82):                   # the card's note lines
        cv.rect(18, y, 84 - (y - 70) * 2, y + 2, NAVY)
    cv.line(60, 6, 44, 40, MAROON, 3)        # the tear across the picture
    cv.line(44, 40, 62, 58, MAROON, 3)
    cv.line(62, 58, 50, 90, MAROON, 3)
    cv.disc(78, 96, 22, BLACK)               # stop sign
    cv.disc(78, 96, 20, RED)
    cv.line(69, 87, 87, 105, WHITE, 6)
    cv.line(87, 87, 69, 105, WHITE, 6)
    return cv


def note_picture():
    """105, 74 x 98: a stack of picture cards with an information sign."""
    cv = Canvas(74, 98, SILVER)
    for i, colour in enumerate((GREY, SILVER, WHITE)):
        x, y = 6 + i * 4, 4 + i * 4
        cv.rect(x, y, x + 54, y + 62, colour)
        cv.frame(x, y, x + 54, y + 62, BLACK)
    photo(cv, 18, 16, 60, 50)
    for y in (56, 61):
        cv.rect(18, y, 56, y + 2, NAVY)
    cv.disc(50, 76, 17, BLACK)               # information sign
    cv.disc(50, 76, 15, BLUE)
    cv.disc(50, 67, 2.6, WHITE)
    cv.rect(48, 72, 53, 87, WHITE)
    cv.rect(46, 72, 48, 74, WHITE)
    cv.rect(46, 85, 55, 87, WHITE)
    return cv


# ---- metafile 81 -----------------------------------------------------------

def colorref(rgb):
    r, g, b = rgb
    return [(g << 8) | r, b]


class Metafile:
    def __init__(self):
        self.records = []
        self.live = set()
        self.max_objects = 0

    def record(self, function, params):
        self.records.append([len(params) + 3, 0, function] + [p & 0xFFFF for p in params])

    def create(self, function, params):
        index = 0
        while index in self.live:
            index += 1
        self.live.add(index)
        self.max_objects = max(self.max_objects, len(self.live))
        self.record(function, params)
        return index

    def pen(self, rgb, width):
        return self.create(0x02FA, [0, width, 0] + colorref(rgb))          # CreatePenIndirect

    def brush(self, rgb):
        return self.create(0x02FC, [0] + colorref(rgb) + [0])              # CreateBrushIndirect

    def font(self, height, weight, face):
        name = face.encode("ascii") + b"\0"
        name += b"\0" * (len(name) % 2)
        words = [name[i] | (name[i + 1] << 8) for i in range(0, len(name), 2)]
        # height, width, escapement, orientation, weight, italic|underline,
        # strikeout|charset, out|clip precision, quality|pitch and family
        return self.create(0x02FB, [-height, 0, 0, 0, weight, 0, 0, 0, 0x2200 | 2] + words)

    def select(self, index):
        self.record(0x012D, [index])

    def delete(self, index):
        self.live.discard(index)
        self.record(0x01F0, [index])

    def words(self):
        body = [w for r in self.records for w in r] + [3, 0, 0]            # end record
        size = 9 + len(body)
        largest = max(max(r[0] for r in self.records), 3)
        header = [1, 9, 0x0100, size & 0xFFFF, size >> 16, self.max_objects,
                  largest & 0xFFFF, largest >> 16, 0]
        return header + body


# The logo picture window shows the metafile's window (687 x 686 from
# (-40, -40)) a little larger than itself, cut at the right and the bottom:
# the drawing keeps to the part that stays in view, x -40..557 and y 22..619.
def lx(x):
    return round(x * 0.86 + 10)


def ly(y):
    return round(y * 0.86 + 50)


def points(*xy):
    out = [len(xy) // 2]
    for i in range(0, len(xy), 2):
        out += [lx(xy[i]), ly(xy[i + 1])]
    return out


def box(left, top, right, bottom):
    return [ly(bottom), lx(right), ly(top), lx(left)]


def logo_metafile():
    """81: the About dialog's logo in logical units 687 x 686 from (-40, -40)."""
    m = Metafile()
    m.record(0x020B, [-40, -40])             # SetWindowOrg (y, x)
    m.record(0x020C, [686, 687])             # SetWindowExt (y, x)
    m.record(0x0102, [1])                    # SetBkMode TRANSPARENT
    m.record(0x0106, [1])                    # SetPolyFillMode ALTERNATE
    pen = m.pen(PALETTE[BLACK], 7)
    m.select(pen)
    back = m.brush(PALETTE[GREY])            # two cards behind the front one
    m.select(back)
    m.record(0x0324, points(60, 40, 560, 0, 600, 400, 100, 440))            # Polygon
    card = m.brush(PALETTE[WHITE])
    m.select(card)
    m.delete(back)
    m.record(0x041B, box(20, 60, 560, 470))  # Rectangle (bottom, right, top, left)
    sky = m.brush(PALETTE[AQUA])
    m.select(sky)
    m.record(0x041B, box(60, 100, 520, 360))
    sun = m.brush(PALETTE[YELLOW])
    m.select(sun)
    m.delete(sky)
    m.record(0x0418, box(390, 130, 470, 210))  # Ellipse (bottom, right, top, left)
    hills = m.brush(PALETTE[GREEN])
    m.select(hills)
    m.delete(sun)
    m.record(0x0324, points(60, 360, 60, 260, 190, 170, 330, 360, 60, 360))
    m.record(0x0324, points(250, 360, 400, 230, 520, 300, 520, 360))
    m.select(card)
    m.delete(hills)
    lines = m.pen(PALETTE[NAVY], 12)         # the card's note lines
    m.select(lines)
    m.delete(pen)
    m.record(0x0325, points(70, 400, 500, 400))                            # Polyline
    m.record(0x0325, points(70, 435, 380, 435))
    font = m.font(95, 700, "Arial")
    m.select(font)
    m.record(0x0209, colorref(PALETTE[NAVY]))                               # SetTextColor
    text = b"ZEVPIX"
    m.record(0x0521, [len(text)] + [text[i] | (text[i + 1] << 8) for i in range(0, len(text), 2)]
             + [ly(500), lx(80)])                                           # TextOut (.., y, x)
    m.select(lines)
    m.delete(font)
    return m.words()


def cpp_rows(name, canvas):
    out = ["inline constexpr std::string_view %s[] = {" % name]
    out += ['    "%s",' % row for row in canvas.rows()]
    out.append("};")
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "..", "src", "pictures.inc")
    words = logo_metafile()
    lines = ["// Generated by tools/make_pictures.py; edit the script, not this file.",
             "// Rows are top row first, one hexadecimal colour index per pixel.", ""]
    lines.append("inline constexpr uint8_t kPaletteRgb[16][3] = {")
    lines += ["    {0x%02X, 0x%02X, 0x%02X}," % c for c in PALETTE]
    lines.append("};")
    lines.append("")
    lines += cpp_rows("kErrorRows", error_picture())
    lines.append("")
    lines += cpp_rows("kNoteRows", note_picture())
    lines.append("")
    lines.append("inline constexpr uint16_t kLogoWords[] = {")
    for i in range(0, len(words), 12):
        lines.append("    " + ", ".join("0x%04X" % w for w in words[i:i + 12]) + ",")
    lines.append("};")
    with open(target, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
