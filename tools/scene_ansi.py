"""The ANSI edition of a scene: the shapes a scene description drew, made into an 80 x 25 screen
of CP437 characters in the 16 ANSI colours (scenes/fzzN.ans).

How a picture becomes cells: a RIP pixel (x, y) of the 640 x 350 picture lies in the cell of
column x / 8 and row y / 14 (both from 0), so that the door can put every value it writes on a
RIP picture into the same cell of the ANSI one. Rows 0-23 hold the picture; the screen's last
row is never written, for the sysop's status bar or a terminal's status line, and whatever the
RIP picture draws below y 336 is left out.

Filled shapes are painted into a pixel picture and every cell then takes the form among a solid
cell, a top/bottom half block and a left/right half block that matches its pixels best; shapes
filled with a pattern become shade characters. Lines are widened to half cells first, so they
stay visible as half blocks; short slanting lines (rain, grass, a customer's arms) become "/"
and "\\" on a dim colour, on dark grey and on grey mist, a half block on a bright colour where
one fits, and nothing on other textures. Single pixels (stars, bubbles) become small dots. Arcs smaller than a cell (smiles, hair) and the
outlines of boxes less than two cells high or wide (which they would fill) are left out.
Text of size 1 keeps its cell; a big title is drawn in block letters five half cells high where
it fits the room the RIP title is centred in, and spaced out over its own width where it does
not. A text that would land on a row already holding another text moves down to the next free
row. Buttons become the key they send in brackets and their words ("[N] Next day",
"[Enter] Go on"), on light grey with the key in light red, as the RIP buttons underline it.

An ANSI background can only be one of the 8 dim colours, so a text on a bright area makes that
whole area its dim twin (white becomes light grey, light blue becomes blue), and two bright
colours never share a cell: the bigger one fills it.

The places the game writes values on (Scene.field) are blank cells on the background the
description gives; so is the first cell of the first row, where the door's cursor waits for a
key.

The bytes: ESC[0m ESC[2J ESC[H first; then each of the 24 rows whole (row 24 up to column 79),
each starting with its own cursor placement (ESC[row;1H), never a CR LF, so that no terminal
wraps or scrolls, whether it wraps at once after column 80 or only at the next character, and
whether its status line leaves it 25 rows or 24; SGR sets with bold for the bright
foregrounds; ESC[1;1H ESC[0m last.
"""

import array
import math

COLS, ROWS = 80, 24
CELL_W, CELL_H = 8, 14
W, H = COLS * CELL_W, ROWS * CELL_H  # 640 x 336: the part of the picture shown

FULL, UPPER, LOWER, LEFT, RIGHT = 0xDB, 0xDF, 0xDC, 0xDD, 0xDE
SHADES = {1: 0xB0, 2: 0xB1, 3: 0xB2}

# Fill pattern number -> shade (0 solid, 1 light, 2 medium). The patterns draw their colour on
# black, so a shade character in the fill colour on black shows them best.
PATTERN_SHADE = {1: 0, 2: 2, 3: 1, 7: 1, 9: 2, 10: 1, 11: 1}

SGR_FG = [30, 34, 32, 36, 31, 35, 33, 37]  # PC colour order -> ANSI colour numbers


# The letters of big titles, 5 half-cell rows high: "#" is the title's colour.
BLOCK_FONT = {
    "A": [".#.", "#.#", "###", "#.#", "#.#"], "B": ["##.", "#.#", "##.", "#.#", "##."],
    "C": [".##", "#..", "#..", "#..", ".##"], "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "E": ["###", "#..", "##.", "#..", "###"], "F": ["###", "#..", "##.", "#..", "#.."],
    "G": [".##", "#..", "#.#", "#.#", ".##"], "H": ["#.#", "#.#", "###", "#.#", "#.#"],
    "I": ["###", ".#.", ".#.", ".#.", "###"], "J": ["..#", "..#", "..#", "#.#", ".#."],
    "K": ["#.#", "#.#", "##.", "#.#", "#.#"], "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#...#", "##.##", "#.#.#", "#...#", "#...#"], "N": ["#..#", "##.#", "#.##", "#..#",
                                                            "#..#"],
    "O": [".#.", "#.#", "#.#", "#.#", ".#."], "P": ["##.", "#.#", "##.", "#..", "#.."],
    "Q": [".#.", "#.#", "#.#", "##.", ".##"], "R": ["##.", "#.#", "##.", "#.#", "#.#"],
    "S": [".##", "#..", ".#.", "..#", "##."], "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "U": ["#.#", "#.#", "#.#", "#.#", "###"], "V": ["#.#", "#.#", "#.#", "#.#", ".#."],
    "W": ["#...#", "#...#", "#.#.#", "##.##", "#...#"], "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "Y": ["#.#", "#.#", ".#.", ".#.", ".#."], "Z": ["###", "..#", ".#.", "#..", "###"],
    "!": ["#", "#", "#", ".", "#"], "'": ["#", "#", ".", ".", "."], "?": ["##.", "..#", ".#.",
                                                                         "...", ".#."],
    " ": ["..", "..", "..", "..", ".."],
}


def block_title(text):
    """The rows of `text` in the block font (None if a letter is missing), one blank column
    between letters."""
    rows = [""] * 5
    for k, letter in enumerate(text):
        glyph = BLOCK_FONT.get(letter)
        if glyph is None:
            return None
        for r in range(5):
            rows[r] += ("." if k else "") + glyph[r]
    return rows


def dim(colour):
    return colour - 8 if colour >= 8 else colour


class AnsiError(Exception):
    pass


class Picture:
    def __init__(self):
        self.px = bytearray(W * H)  # colour | shade << 4
        self.seq = array.array("H", [0]) * (W * H)  # which shape painted each pixel last

    def span(self, y, x0, x1, code, seq):
        if not 0 <= y < H:
            return
        x0, x1 = max(0, x0), min(W - 1, x1)
        if x1 < x0:
            return
        n = x1 - x0 + 1
        i = y * W + x0
        self.px[i:i + n] = bytes([code]) * n
        self.seq[i:i + n] = array.array("H", [seq]) * n

    def block(self, x0, y0, x1, y1, code, seq):
        for y in range(max(0, y0), min(H - 1, y1) + 1):
            self.span(y, x0, x1, code, seq)

    def polygon(self, points, code, seq):
        ys = [p[1] for p in points]
        n = len(points)
        for y in range(max(0, min(ys)), min(H - 1, max(ys)) + 1):
            xs = []
            for k in range(n):
                (x0, y0), (x1, y1) = points[k], points[(k + 1) % n]
                if y0 != y1 and ((y0 <= y < y1) or (y1 <= y < y0)):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                self.span(y, int(math.ceil(a)), int(math.floor(b)), code, seq)

    def oval(self, cx, cy, rx, ry, code, seq):
        for y in range(cy - ry, cy + ry + 1):
            t = (y - cy) / ry if ry else 0
            half = rx * math.sqrt(max(0.0, 1 - t * t))
            self.span(y, int(round(cx - half)), int(round(cx + half)), code, seq)


def points_on_line(x0, y0, x1, y1):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    return [(int(round(x0 + (x1 - x0) * k / steps)), int(round(y0 + (y1 - y0) * k / steps)))
            for k in range(steps + 1)]


class AnsiScreen:
    def __init__(self):
        self.picture = Picture()
        self.seq = 0
        self.marks = []  # (col, row, char, colour, seq, sample pixel): characters drawn on cells
        self.texts = []  # (y, x, seq, text, colour, size)
        self.buttons = []
        self.fields = []

    def next_seq(self):
        self.seq += 1
        if self.seq >= 65535:
            raise AnsiError("too many shapes in one scene")
        return self.seq

    # ---- shapes ---------------------------------------------------------------------------
    def stroke(self, x0, y0, x1, y1, colour, seq):
        """A line, widened to the half cells it runs through."""
        dx, dy = abs(x1 - x0), abs(y1 - y0)
        cells_x, cells_y = dx / CELL_W, dy / CELL_H
        pic = self.picture
        if cells_y <= 0.35 * max(cells_x, 0.01) or dy < 3 and dx >= dy:
            for x, y in points_on_line(x0, y0, x1, y1):
                top = y // 7 * 7
                for yy in range(top, top + 7):
                    pic.span(yy, x, x, colour, seq)
        elif cells_x <= 0.35 * cells_y or dx < 3:
            for x, y in points_on_line(x0, y0, x1, y1):
                left = x // 4 * 4
                pic.span(y, left, left + 3, colour, seq)
        elif cells_x < 2.5 and cells_y < 2.5:
            mx, my = (x0 + x1) // 2, (y0 + y1) // 2
            rising = (x1 - x0) * (y1 - y0) < 0
            self.marks.append((mx // CELL_W, my // CELL_H, ord("/") if rising else ord("\\"),
                               colour, seq, (mx, my)))
        else:
            for x, y in points_on_line(x0, y0, x1, y1)[::3]:
                top = y // 7 * 7
                pic.block(x // 8 * 8, top, x // 8 * 8 + 7, top + 6, colour, seq)

    def draw(self, op):
        kind, args = op[0], op[1:]
        seq = self.next_seq()
        pic = self.picture
        if kind == "bar":
            x0, y0, x1, y1, colour, pattern = args
            shade = PATTERN_SHADE.get(pattern, 0)
            code = 0 if pattern == 0 or colour == 0 else colour | shade << 4
            pic.block(x0, y0, x1, y1, code, seq)
        elif kind == "polygon":
            points, fill, pattern = args
            shade = PATTERN_SHADE.get(pattern, 0)
            pic.polygon(points, fill | shade << 4 if fill else 0, seq)
        elif kind == "oval":
            x, y, rx, ry, fill = args
            pic.oval(x, y, rx, ry, fill, seq)
        elif kind == "line":
            x0, y0, x1, y1, colour, _thick = args
            self.stroke(x0, y0, x1, y1, colour, seq)
        elif kind == "outline":
            points, colour = args
            xs, ys = [p[0] for p in points], [p[1] for p in points]
            if max(ys) - min(ys) < 2 * CELL_H or max(xs) - min(xs) < 2 * CELL_W:
                return  # widened to half cells, the outline of a small box would fill it
            for (x0, y0), (x1, y1) in zip(points, points[1:]):
                self.stroke(x0, y0, x1, y1, colour, seq)
        elif kind == "arc":
            x, y, start, end, rx, ry, colour = args
            if max(rx, ry) < 12:
                return  # a smile or a lock of hair: smaller than a cell
            if end <= start:
                end += 360
            pts = []
            for k in range(0, 13):
                a = math.radians(start + (end - start) * k / 12)
                pts.append((int(round(x + rx * math.cos(a))), int(round(y - ry * math.sin(a)))))
            for k in range(0, 12, 1):
                (ax, ay), (bx, by) = pts[k], pts[k + 1]
                for px_, py_ in points_on_line(ax, ay, bx, by):
                    top = py_ // 7 * 7
                    left = px_ // 4 * 4
                    pic.block(left, top, left + 3, top + 6, colour, seq)
        elif kind == "pixel":
            x, y, colour = args
            self.marks.append((x // CELL_W, y // CELL_H, 0xFA, colour, seq, (x, y)))
        elif kind == "text":
            x, y, text, colour, size, shadow = args[:6]
            if not shadow:
                self.texts.append((y, x, seq, text, colour, size, args[6]))
        elif kind == "button":
            self.buttons.append(args)
        elif kind == "field":
            self.fields.append(args)
        else:
            raise AnsiError("the ANSI edition cannot draw %r" % kind)

    # ---- cells ----------------------------------------------------------------------------
    def cell_from_pixels(self, col, row):
        """(character, foreground, background, whole-cell colour) of the painted pixels."""
        px = self.picture.px
        codes = []
        for y in range(row * CELL_H, row * CELL_H + CELL_H):
            i = y * W + col * CELL_W
            codes.append(px[i:i + CELL_W])
        counts = {}
        for line in codes:
            for c in line:
                counts[c] = counts.get(c, 0) + 1
        mode = max(counts, key=lambda c: (counts[c], -c))
        if mode >> 4 and counts[mode] >= 0.6 * CELL_W * CELL_H:
            return (SHADES[mode >> 4], mode & 15, 0, 0)

        def solid(c):
            return 0 if (c >> 4) == 1 else c & 15

        def best(parts):
            seen = {}
            for c in parts:
                c = solid(c)
                seen[c] = seen.get(c, 0) + 1
            top = max(seen, key=lambda c: (seen[c], -c))
            return top, len(parts) - seen[top]

        whole = [c for line in codes for c in line]
        upper = [c for line in codes[:7] for c in line]
        lower = [c for line in codes[7:] for c in line]
        left = [c for line in codes for c in line[:4]]
        right = [c for line in codes for c in line[4:]]
        a, err_a = best(whole)
        (t, et), (b, eb) = best(upper), best(lower)
        (l, el), (r, er) = best(left), best(right)
        choice = min((err_a, 0), (et + eb + 3, 1), (el + er + 6, 2))[1]
        if choice == 0 or (choice == 1 and t == b) or (choice == 2 and l == r):
            return self.solid_cell(a) + (a,)
        if choice == 1:
            return self.pair(UPPER, LOWER, t, b, 56 - et, 56 - eb) + (a,)
        return self.pair(LEFT, RIGHT, l, r, 56 - el, 56 - er) + (a,)

    @staticmethod
    def solid_cell(colour):
        return (0x20, None, colour) if colour < 8 else (FULL, colour, 0)

    @staticmethod
    def pair(first_char, second_char, first, second, first_count, second_count):
        if second < 8:
            return (first_char, first, second)
        if first < 8:
            return (second_char, second, first)
        # Two bright halves cannot share a cell: the bigger one fills it.
        return AnsiScreen.solid_cell(first if first_count > second_count else second)

    def layout_texts(self):
        """Cells of every text, moved down a row where an earlier row's text already sits."""
        taken = {}  # (col, row) -> y of the text there
        for x, y, width, _bg in self.fields:
            for col in range(x // CELL_W, min(COLS, x // CELL_W + width)):
                taken[(col, y // CELL_H)] = y
        placed = []
        self.blocks = []
        for y, x, seq, text, colour, size, room in sorted(self.texts, key=lambda t: (t[0], t[2])):
            rows = block_title(text) if size >= 3 else None
            if rows is not None:
                width = len(rows[0])
                x0, x1 = room if room else (x, x + 8 * size * len(text) - 1)
                first, last = x0 // CELL_W, x1 // CELL_W
                col0 = (first + last + 1 - width) // 2
                row0 = y // CELL_H
                cells = [(col0 + c, row0 + r // 2) for r in range(5) for c in range(width)
                         if rows[r][c] == "#"]
                if (col0 >= max(first, 0) and col0 + width - 1 <= min(last, COLS - 1) and
                        all(taken.get(cell, y) == y for cell in cells)):
                    for cell in cells:
                        taken[cell] = y
                    self.blocks.append((row0, col0, rows, colour, seq, (x + 4, y + 4)))
                    continue
            if size == 1:
                col0 = x // CELL_W
                shown = text
            else:
                # A big title: its letters spaced out, centred where the RIP title stands.
                shown = " ".join(text)
                span = size * len(text)
                col0 = x // CELL_W + (span - len(shown)) // 2
            row = (y + 4 * size) // CELL_H if size > 1 else y // CELL_H
            cols = [c for c in range(col0, col0 + len(shown)) if shown[c - col0] != " "]
            while any(taken.get((c, row), y) != y for c in cols):
                row += 1
            if row >= ROWS or col0 < 0 or col0 + len(shown) > COLS:
                raise AnsiError("text %r does not fit the ANSI screen" % text)
            for c in cols:
                taken[(c, row)] = y
            samples = [(x + size * 8 * k + 4, y + 4) for k in range(len(text))]
            placed.append((row, col0, shown, colour, seq, samples, size))
        return placed

    def cells(self):
        grid = []
        wholes = []
        for row in range(ROWS):
            for col in range(COLS):
                ch, fg, bg, whole = self.cell_from_pixels(col, row)
                grid.append([ch, fg, bg])
                wholes.append(whole)
        seq_at = self.picture.seq

        def visible(seq, x, y):
            return not (0 <= x < W and 0 <= y < H) or seq_at[y * W + x] <= seq

        # Characters written on top: slanting lines, pixels, texts. Each needs a dim background;
        # a line on a bright area becomes a half block instead.
        on_top = []
        for col, row, ch, colour, seq, (x, y) in self.marks:
            if row >= ROWS or not visible(seq, x, y):
                continue
            whole = wholes[row * COLS + col]
            cell = grid[row * COLS + col]
            if cell[0] in SHADES.values():
                # A shade's ground is black: stars and rain in grey mist show on it, but on
                # any other texture a line would only punch a black hole into it.
                if cell[1] in (7, 8) or ch == 0xFA:
                    on_top.append((row, col, ch, colour, False))
            elif whole <= 8:
                # On a dim colour or dark grey (next to black).
                on_top.append((row, col, ch, colour, False))
            elif colour != whole:
                # No dim ground for a character here: a half cell of the line's colour, or
                # nothing where both are bright (the sun's rays in a light sky would only
                # blot the sun's outline).
                upper = y % CELL_H < CELL_H // 2
                grid[row * COLS + col] = list(self.pair(UPPER if upper else LOWER,
                                                        LOWER if upper else UPPER, colour,
                                                        whole, 1, 2))
        for row, col0, shown, colour, seq, samples, size in self.layout_texts():
            for k, char in enumerate(shown):
                source = k if size == 1 else k // 2
                x, y = samples[min(source, len(samples) - 1)]
                if char != " " and visible(seq, x, y):
                    on_top.append((row, col0 + k, ord(char), colour, True))
                elif char == " ":
                    on_top.append((row, col0 + k, 0x20, colour, True))
        # A bright area under a text turns to its dim twin, all of it.
        for row, col, _ch, _colour, is_text in on_top:
            if is_text:
                self.dim_area(grid, wholes, col, row)
        for row, col, ch, colour, _is_text in on_top:
            cell = grid[row * COLS + col]
            bg = dim(wholes[row * COLS + col]) if cell[0] != 0x20 or cell[2] is None else cell[2]
            if ch == 0x20:
                if cell[0] in (FULL, 0x20) or cell[0] in SHADES.values():
                    continue  # a title's gap keeps the picture
                grid[row * COLS + col] = [ch, None, bg]
            elif colour == bg and ch in (ord("/"), ord("\\"), 0xFA):
                continue
            else:
                grid[row * COLS + col] = [ch, colour, bg]
        for row0, col0, rows, colour, seq, (x, y) in self.blocks:
            if not visible(seq, x, y):
                continue
            for r in range(0, 6, 2):
                for c in range(len(rows[0])):
                    top = rows[r][c] == "#"
                    bottom = r + 1 < 5 and rows[r + 1][c] == "#"
                    if not (top or bottom):
                        continue
                    i = (row0 + r // 2) * COLS + col0 + c
                    if top and bottom:
                        grid[i] = [FULL, colour, 0]
                    else:
                        grid[i] = list(self.pair(UPPER if top else LOWER,
                                                 LOWER if top else UPPER, colour, wholes[i],
                                                 2, 1))
        for args in self.buttons:
            self.draw_button(grid, *args)
        for x, y, width, background in self.fields:
            row = y // CELL_H
            for col in range(x // CELL_W, min(COLS, x // CELL_W + width)):
                grid[row * COLS + col] = [0x20, None, background]
        # The corner where the door's cursor waits for a key.
        grid[0] = [0x20, None, 0]
        return grid

    @staticmethod
    def dim_area(grid, wholes, col, row):
        start = wholes[row * COLS + col]
        if start < 8:
            return
        todo = [(col, row)]
        while todo:
            c, r = todo.pop()
            if not (0 <= c < COLS and 0 <= r < ROWS):
                continue
            i = r * COLS + c
            if wholes[i] != start:
                continue
            wholes[i] = dim(start)
            cell = grid[i]
            if cell[0] == FULL and cell[1] == start:
                grid[i] = [0x20, None, dim(start)]
            todo.extend([(c + 1, r), (c - 1, r), (c, r + 1), (c, r - 1)])

    @staticmethod
    def draw_button(grid, x0, y0, x1, y1, label, host, hotkey):
        key = "Enter" if host == "^M" else (hotkey or host)
        words = label
        if hotkey and words.upper().startswith(hotkey.upper() + " "):
            words = words[1:].lstrip()
        shown = "[%s] %s" % (key, words)
        row = (y0 + y1) // 2 // CELL_H
        first, last = x0 // CELL_W, x1 // CELL_W - 1  # a column between two buttons
        width = max(last - first + 1, len(shown) + 2)
        centre = (first + last + 1) // 2
        start = min(max(0, centre - width // 2), COLS - width)
        text = " " + shown.ljust(width - 2) + " "
        if row >= ROWS:
            raise AnsiError("button %r lies below the ANSI screen" % label)
        for k, ch in enumerate(text):
            colour = 0
            if 2 <= k < 2 + len(key):
                colour = 12  # the key in light red, as the RIP button underlines it
            grid[row * COLS + start + k] = [ord(ch), colour, 7]


def sgr(state, fg, bg):
    """The SGR bytes that move `state` (fg, bg, bold) to fg/bg; fg None keeps the old one."""
    old_fg, old_bg, old_bold = state
    if fg is None:
        fg = old_fg
    bold = fg >= 8
    params = []
    if old_bold and not bold:
        params.append("0")
        old_fg, old_bg = 7, 0
        old_bold = False
    if bold and not old_bold:
        params.append("1")
    if fg & 7 != old_fg & 7:
        params.append(str(SGR_FG[fg & 7]))
    if bg != old_bg:
        params.append(str(SGR_FG[bg] + 10))
    return (("\x1b[" + ";".join(params) + "m") if params else ""), (fg, bg, bold)


def ansi_bytes(scene):
    screen = AnsiScreen()
    for op in scene.ops:
        screen.draw(op)
    grid = screen.cells()
    out = ["\x1b[0m\x1b[2J\x1b[H"]
    state = (7, 0, False)
    for row in range(ROWS):
        out.append("\x1b[%d;1H" % (row + 1))
        # The last cell of the last row stays as the clear left it: a terminal whose status line
        # takes row 25, and which wraps as soon as a row is full, would scroll the whole screen.
        for col in range(COLS if row < ROWS - 1 else COLS - 1):
            ch, fg, bg = grid[row * COLS + col]
            codes, state = sgr(state, fg, bg)
            out.append(codes)
            out.append(bytes([ch]).decode("latin-1"))
    out.append("\x1b[1;1H\x1b[0m")
    return "".join(out).encode("latin-1")
