#!/usr/bin/env python3
"""Draws RIP files into a PNG, roughly as a RIP terminal would, so that a scene can be looked at
without a terminal:

    python3 tools/rip_preview.py scenes/fzz5.rip out.png [overlay.rip ...] [--font FONT.psf.gz]

Files after the first are drawn on top of it, as the door sends an overlay after its scene. Text
uses an 8 x 8 PSF console font when one is given and grey blocks otherwise. Only the commands the
door's scenes use are drawn; buttons get a plain bevel. The picture is stretched from 350 to 480
rows, as a 4:3 monitor shows it.
"""

import argparse
import collections
import gzip
import math
import struct
import sys
import zlib

W, H = 640, 350
DEFAULT_PALETTE = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]

# The 8 x 8 fill patterns of the graphics library RIP terminals follow, by pattern number.
PATTERNS = {
    2: [0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0],
    3: [0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80],
    4: [0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70],
    5: [0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1],
    6: [0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B],
    7: [0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88],
    8: [0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81],
    9: [0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33],
    10: [0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00],
    11: [0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00],
}


def ega_rgb(v):
    def ch(p, s):
        return ((v >> p) & 1) * 0xAA + ((v >> s) & 1) * 0x55
    return (ch(2, 5), ch(1, 4), ch(0, 3))


def load_font(path):
    """Glyphs of a PSF1 8 x 8 console font by character code (ASCII through its Unicode table)."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[:2] != b"\x36\x04" or data[3] != 8:
        raise SystemExit("%s is not an 8 x 8 PSF1 font" % path)
    count = 512 if data[2] & 1 else 256
    glyphs = [data[4 + 8 * i:12 + 8 * i] for i in range(count)]
    by_code = {}
    if data[2] & 2:
        pos = 4 + 8 * count
        for i in range(count):
            while pos + 1 < len(data):
                (u,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if u == 0xFFFF:
                    break
                if u < 128 and u not in by_code:
                    by_code[u] = glyphs[i]
    else:
        by_code = {i: g for i, g in enumerate(glyphs)}
    return by_code


def mega(s):
    v = 0
    for c in s:
        v = v * 36 + int(c, 36)
    return v


FIELDS = {  # widths of the numeric parameters
    "c": [2], "Y": [2, 2, 2, 2], "@": [2, 2], "T": [], "W": [2], "=": [2, 4, 2], "S": [2, 2],
    "F": [2, 2, 2], "L": [2] * 4, "R": [2] * 4, "B": [2] * 4, "v": [2] * 4, "C": [2] * 3,
    "O": [2] * 6, "o": [2] * 4, "X": [2, 2], "w": [2, 2, 2, 2, 1, 1], "a": [2, 2], "Q": [2] * 16,
    "1M": [2, 2, 2, 2, 2, 1, 1, 5], "1B": [2, 2, 2, 4] + [2] * 10 + [6],
    "1U": [2, 2, 2, 2, 2, 1, 1], "*": [], "#": [], "E": [], "1K": [],
}
TEXT_COMMANDS = {"@", "T", "1M", "1U"}


def commands(data):
    for raw in data.split(b"\n"):
        line = raw.rstrip(b"\r").decode("latin-1")
        if not line.startswith("!|"):
            continue
        i = 1
        while i < len(line) and line[i] == "|":
            i += 1
            name = line[i]
            i += 1
            if name == "1":
                name += line[i]
                i += 1
            if name in ("P", "p"):
                n = mega(line[i:i + 2])
                vals = [n] + [mega(line[i + 2 + 2 * k:i + 4 + 2 * k]) for k in range(2 * n)]
                i += 2 + 4 * n
                yield name, vals, ""
                continue
            vals = []
            for w in FIELDS.get(name, []):
                vals.append(mega(line[i:i + w]))
                i += w
            text = ""
            if name in TEXT_COMMANDS:
                while i < len(line) and line[i] != "|":
                    if line[i] == "\\" and i + 1 < len(line):
                        i += 1
                    text += line[i]
                    i += 1
            else:
                while i < len(line) and line[i] != "|":
                    i += 1
            yield name, vals, text


class Canvas:
    def __init__(self, font):
        self.px = bytearray(W * H)
        self.font = font
        self.palette = list(DEFAULT_PALETTE)
        self.colour = 15
        self.fill_pattern, self.fill_colour = 1, 15
        self.size = 1
        self.xor = False
        self.thick = False
        self.style = None

    def put(self, x, y, c):
        if 0 <= x < W and 0 <= y < H:
            i = y * W + x
            self.px[i] = (self.px[i] ^ c) if self.xor else c

    def fill_pixel(self, x, y):
        if self.fill_pattern == 1:
            self.put(x, y, self.fill_colour)
        elif self.fill_pattern == 0:
            self.put(x, y, 0)
        else:
            bits = PATTERNS.get(self.fill_pattern, [0xFF] * 8)[y % 8]
            self.put(x, y, self.fill_colour if bits & (0x80 >> (x % 8)) else 0)

    def line(self, x0, y0, x1, y1, c=None):
        c = self.colour if c is None else c
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.put(x0, y0, c)
            if self.thick:
                for ox, oy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    self.put(x0 + ox, y0 + oy, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def fill_spans(self, points):
        ys = [p[1] for p in points]
        for y in range(max(0, min(ys)), min(H - 1, max(ys)) + 1):
            xs = []
            n = len(points)
            for k in range(n):
                (x0, y0), (x1, y1) = points[k], points[(k + 1) % n]
                if y0 == y1:
                    continue
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(math.ceil(a)), int(math.floor(b)) + 1):
                    self.fill_pixel(x, y)

    def ellipse_points(self, cx, cy, rx, ry, start=0, end=360):
        if end < start:
            end += 360
        steps = max(16, int(2 * math.pi * max(rx, ry)))
        pts = []
        for k in range(steps + 1):
            a = math.radians(start + (end - start) * k / steps)
            pts.append((int(round(cx + rx * math.cos(a))), int(round(cy - ry * math.sin(a)))))
        return pts

    def flood(self, x, y, border):
        if not (0 <= x < W and 0 <= y < H) or self.px[y * W + x] == border:
            return
        seen = bytearray(W * H)
        todo = collections.deque([(x, y)])
        seen[y * W + x] = 1
        while todo:
            x, y = todo.popleft()
            self.fill_pixel(x, y)
            for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if 0 <= nx < W and 0 <= ny < H:
                    i = ny * W + nx
                    if not seen[i] and self.px[i] != border:
                        seen[i] = 1
                        todo.append((nx, ny))

    def text(self, x, y, s, c=None):
        c = self.colour if c is None else c
        n = self.size
        for k, ch in enumerate(s):
            glyph = self.font.get(ord(ch)) if self.font else None
            for row in range(8):
                bits = glyph[row] if glyph else (0x7E if 1 <= row <= 6 and ch != " " else 0)
                for col in range(8):
                    if bits & (0x80 >> col):
                        for dy in range(n):
                            for dx in range(n):
                                self.put(x + 8 * n * k + col * n + dx, y + row * n + dy, c)

    def button(self, v, text):
        x0, y0, x1, y1 = v[:4]
        st = self.style or [0, 0, 2, 0, 2, 15, 8, 15, 8, 7, 0, 0, 12, 7, 0]
        bevel, fore, bright, dark, surface, under = st[4], st[5], st[7], st[8], st[9], st[12]
        save = self.fill_pattern, self.fill_colour
        self.fill_pattern, self.fill_colour = 1, surface
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.fill_pixel(x, y)
        for k in range(1, bevel + 1):
            self.line(x0 - k, y0 - k, x1 + k, y0 - k, bright)
            self.line(x0 - k, y0 - k, x0 - k, y1 + k, bright)
            self.line(x0 - k, y1 + k, x1 + k, y1 + k, dark)
            self.line(x1 + k, y0 - k, x1 + k, y1 + k, dark)
        self.fill_pattern, self.fill_colour = save
        parts = text.split("<>")
        label = parts[1] if len(parts) > 1 else ""
        hot = chr(v[4]) if v[4] else ""
        lx = (x0 + x1 + 1 - 8 * len(label)) // 2
        ly = (y0 + y1 + 1 - 8) // 2
        size, self.size = self.size, 1
        self.text(lx, ly, label, fore)
        self.size = size
        if hot and hot.upper() in label.upper():
            k = label.upper().index(hot.upper())
            self.line(lx + 8 * k, ly + 9, lx + 8 * k + 7, ly + 9, under)

    def run(self, data):
        for name, v, text in commands(data):
            if name == "*":
                self.px = bytearray(W * H)
            elif name == "Q":
                self.palette = v[:16]
            elif name == "a":
                self.palette[v[0]] = v[1]
            elif name == "c":
                self.colour = v[0]
            elif name == "Y":
                self.size = max(1, v[2])
            elif name == "W":
                self.xor = v[0] == 1
            elif name == "=":
                self.thick = v[2] == 3
            elif name == "S":
                self.fill_pattern, self.fill_colour = v
            elif name == "B":
                for y in range(min(v[1], v[3]), max(v[1], v[3]) + 1):
                    for x in range(min(v[0], v[2]), max(v[0], v[2]) + 1):
                        self.fill_pixel(x, y)
            elif name == "R":
                x0, y0, x1, y1 = v
                for a, b, c, d in ((x0, y0, x1, y0), (x1, y0, x1, y1), (x1, y1, x0, y1),
                                   (x0, y1, x0, y0)):
                    self.line(a, b, c, d)
            elif name == "L":
                self.line(*v)
            elif name == "X":
                self.put(v[0], v[1], self.colour)
            elif name == "C":
                pts = self.ellipse_points(v[0], v[1], v[2], int(round(v[2] * 0.775)))
                for a, b in zip(pts, pts[1:]):
                    self.line(*a, *b)
            elif name == "O":
                pts = self.ellipse_points(v[0], v[1], v[4], v[5], v[2], v[3])
                for a, b in zip(pts, pts[1:]):
                    self.line(*a, *b)
            elif name == "o":
                pts = self.ellipse_points(v[0], v[1], v[2], v[3])
                self.fill_spans(pts)
                for a, b in zip(pts, pts[1:]):
                    self.line(*a, *b)
            elif name in ("P", "p"):
                pts = [(v[1 + 2 * k], v[2 + 2 * k]) for k in range(v[0])]
                if name == "p":
                    self.fill_spans(pts)
                for k in range(len(pts)):
                    self.line(*pts[k], *pts[(k + 1) % len(pts)])
            elif name == "F":
                self.flood(v[0], v[1], v[2])
            elif name == "@":
                self.text(v[0], v[1], text)
            elif name == "1B":
                self.style = v
            elif name == "1U":
                self.button(v, text)

    def png(self, path):
        rgb = [ega_rgb(self.palette[i]) for i in range(16)]
        out_h = 480
        rows = []
        for oy in range(out_h):
            y = oy * H // out_h
            row = bytearray([0])
            for x in range(W):
                row.extend(rgb[self.px[y * W + x]])
            rows.append(bytes(row))
        raw = b"".join(rows)

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, out_h, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rip")
    parser.add_argument("png")
    parser.add_argument("overlays", nargs="*")
    parser.add_argument("--font", help="an 8 x 8 PSF1 console font (.psf or .psf.gz)")
    args = parser.parse_args(argv)
    canvas = Canvas(load_font(args.font) if args.font else None)
    for path in [args.rip] + args.overlays:
        with open(path, "rb") as f:
            canvas.run(f.read())
    canvas.png(args.png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
