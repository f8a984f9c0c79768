#!/usr/bin/env python3
"""Writes the door's scene files from their descriptions in scenes/src/: the RIP picture
(scenes/fzzN.rip), the ANSI screen (scenes/fzzN.ans) and the words (scenes/fzzN.txt).

Each description is a small Python module, scenes/src/fzzN.py, with a function draw(s) that
draws the picture through the Scene methods below (bars, lines, polygons, text, buttons). The
generator turns that into RIP lines in the door's byte form: every line starts with "!|" and ends
with CR LF, MegaNums are written in full width and upper case, the scene starts by resetting the
screen and sending the palette it draws with, and ends with "|#|#|#".

The ANSI screen is made from the same shapes by tools/scene_ansi.py (its conventions are at its
top): 80 x 24 cells of CP437 in the 16 colours, a RIP pixel (x, y) in the cell of column x / 8 and
row y / 14, the screen's 25th row never written, buttons shown as the key they send ("[N] Next
day"), and the places the game writes values on (Scene.field) blank.

The words (fzzN.txt) are for callers with no graphics at all, a screen reader among them:
printable ASCII, CR LF line ends, lines of at most 79 characters, no colour and no cursor
placement, nothing said twice. Every line but the last is the picture in words (SAY in the
description) and the last line is its keys in words (KEYS). The door sends the lines before the
last, then the values it writes on that scene (one line each, "Money: $1.00"), then the last line.

    python3 tools/scenegen.py           rewrite every scene file
    python3 tools/scenegen.py --check   compare the committed files with a fresh run; exit 1 and
                                        name the files that differ
"""

import argparse
import contextlib
import importlib.util
import os
import sys
import textwrap

sys.dont_write_bytecode = True  # keep scenes/src free of caches

import scene_ansi  # noqa: E402  (after the line above, so that tools/ stays free of caches too)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENE_DIR = os.path.join(ROOT, "scenes")
SOURCE_DIR = os.path.join(SCENE_DIR, "src")

# The numbers of the scene files the door sends; there is no scene 6.
SCENE_NUMBERS = [1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]

WIDTH = 640
HEIGHT = 350
LINE_LIMIT = 100  # bytes of one RIP line before its CR LF

# The default EGA palette. Every scene sends it: a scene that changed it would leave its colours
# behind for the game's own text and for the top-ten pictures, which do not send one.
DEFAULT_PALETTE = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]

# Colour names for the descriptions.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = range(
    8, 16)

# Fill patterns.
EMPTY_FILL, SOLID_FILL, LINE_FILL, LIGHT_SLASH_FILL = 0, 1, 2, 3
HATCH_FILL, INTERLEAVE_FILL, WIDE_DOT_FILL, CLOSE_DOT_FILL = 7, 9, 10, 11

# Button style flags.
BUTTON_INVERTABLE = 2
BUTTON_CHISEL = 8
BUTTON_PLAIN = 256
BUTTON_BEVEL = 512
BUTTON_MOUSE = 1024
BUTTON_UNDERLINE_HOTKEY = 2048


class SceneError(Exception):
    pass


def mega(value, width=2):
    """MegaNum text of value, full width, upper case."""
    if not isinstance(value, int) or value < 0 or value >= 36 ** width:
        raise SceneError("%r does not fit a MegaNum of width %d" % (value, width))
    digits = ""
    for _ in range(width):
        value, digit = divmod(value, 36)
        digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[digit] + digits
    return digits


def escape_text(text):
    """A text parameter: "|", "!" and "\\" escaped; nothing that would end the line."""
    for c in text:
        if ord(c) < 0x20 or ord(c) > 0x7E:
            raise SceneError("text %r holds a character the scenes do not use" % text)
    return text.replace("\\", "\\\\").replace("|", "\\|").replace("!", "\\!")


class Scene:
    """One picture being drawn. Methods take absolute screen coordinates (x 0-639, y 0-349);
    colour, fill and font are sent only when they change."""

    def __init__(self, number):
        self.number = number
        self.commands = []
        self.colour_now = None
        self.fill_now = None
        self.font_now = None
        self.thick_now = False
        self.style_now = None
        # What the other editions are made from: every shape in drawing order, the places the
        # game writes values on, and the picture in words.
        self.ops = []
        self.rip_only_depth = 0
        self.shadow_now = False
        self.commands.append("|*")
        self.commands.append("|Q" + "".join(mega(v) for v in DEFAULT_PALETTE))
        self.commands.append("|W00")
        self.line_style(thick=False, force=True)

    def _op(self, *op):
        if self.rip_only_depth == 0:
            self.ops.append(op)

    @contextlib.contextmanager
    def rip_only(self):
        """Shapes drawn inside belong to the RIP picture alone (its fine frame lines)."""
        self.rip_only_depth += 1
        try:
            yield
        finally:
            self.rip_only_depth -= 1

    @contextlib.contextmanager
    def ansi_only(self):
        """Shapes drawn inside belong to the other editions alone: where the RIP picture's shape
        would come out ragged in character cells, the ANSI screen gets one laid out on them."""
        saved = (len(self.commands), self.colour_now, self.fill_now, self.font_now,
                 self.thick_now, self.style_now)
        try:
            yield
        finally:
            del self.commands[saved[0]:]
            (self.colour_now, self.fill_now, self.font_now, self.thick_now,
             self.style_now) = saved[1:]

    def field(self, x, y, width, background=BLACK):
        """A place the game writes a value on at run time, its first character at (x, y) and
        `width` characters wide. The RIP picture already leaves it clear; the ANSI screen keeps
        those cells blank on `background` (a dim colour, 0-7)."""
        if not 0 <= background <= 7:
            raise SceneError("a field's background must be one of the 8 dim colours")
        self._op("field", x, y, width, background)

    # ---- state ----------------------------------------------------------------------------
    def colour(self, colour):
        if colour != self.colour_now:
            self.commands.append("|c" + mega(colour))
            self.colour_now = colour

    def fill(self, colour, pattern=SOLID_FILL):
        if (pattern, colour) != self.fill_now:
            self.commands.append("|S" + mega(pattern) + mega(colour))
            self.fill_now = (pattern, colour)

    def font(self, size=1):
        if size != self.font_now:
            self.commands.append("|Y0000" + mega(size) + "00")
            self.font_now = size

    def line_style(self, thick=False, force=False):
        if thick != self.thick_now or force:
            self.commands.append("|=000000" + ("03" if thick else "01"))
            self.thick_now = thick

    # ---- drawing --------------------------------------------------------------------------
    def _xy(self, x, y):
        if not (0 <= x < WIDTH and 0 <= y < HEIGHT):
            raise SceneError("point (%d, %d) is off the screen" % (x, y))
        return mega(x) + mega(y)

    def bar(self, x0, y0, x1, y1, colour, pattern=SOLID_FILL):
        """A filled box without outline, both corners included."""
        self.fill(colour, pattern)
        self._op("bar", min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1), colour, pattern)
        self.commands.append("|B" + self._xy(min(x0, x1), min(y0, y1)) +
                             self._xy(max(x0, x1), max(y0, y1)))

    def rect(self, x0, y0, x1, y1, colour, thick=False):
        self.colour(colour)
        self.line_style(thick)
        self._op("outline", [(x0, y0), (x1, y0), (x1, y1), (x0, y1)], colour)
        self.commands.append("|R" + self._xy(x0, y0) + self._xy(x1, y1))

    def box(self, x0, y0, x1, y1, fill, outline, thick=False):
        self.bar(x0, y0, x1, y1, fill)
        self.rect(x0, y0, x1, y1, outline, thick)

    def line(self, x0, y0, x1, y1, colour, thick=False):
        self.colour(colour)
        self.line_style(thick)
        self._op("line", x0, y0, x1, y1, colour, thick)
        self.commands.append("|L" + self._xy(x0, y0) + self._xy(x1, y1))

    def lines(self, points, colour, thick=False):
        """A path through the points."""
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            self.line(x0, y0, x1, y1, colour, thick)

    def pixel(self, x, y, colour):
        self.colour(colour)
        self._op("pixel", x, y, colour)
        self.commands.append("|X" + self._xy(x, y))

    def circle(self, x, y, radius, colour, thick=False):
        self.colour(colour)
        self.line_style(thick)
        self._op("arc", x, y, 0, 360, radius, radius * 3 // 4, colour)
        self.commands.append("|C" + self._xy(x, y) + mega(radius))

    def arc(self, x, y, start, end, xradius, yradius, colour, thick=False):
        """Part of an oval, from start to end degrees counter-clockwise (0 is 3 o'clock)."""
        self.colour(colour)
        self.line_style(thick)
        self._op("arc", x, y, start, end, xradius, yradius, colour)
        self.commands.append("|O" + self._xy(x, y) + mega(start) + mega(end) + mega(xradius) +
                             mega(yradius))

    def oval(self, x, y, xradius, yradius, fill, outline=None):
        self.fill(fill)
        self.colour(fill if outline is None else outline)
        self.line_style(False)
        self._op("oval", x, y, xradius, yradius, fill)
        self.commands.append("|o" + self._xy(x, y) + mega(xradius) + mega(yradius))

    def polygon(self, points, fill, outline=None, pattern=SOLID_FILL):
        """A filled polygon; its outline is drawn in `outline` (the fill colour if None)."""
        self.fill(fill, pattern)
        self.colour(fill if outline is None else outline)
        self.line_style(False)
        self._op("polygon", list(points), fill, pattern)
        self.commands.append("|p" + mega(len(points)) +
                             "".join(self._xy(x, y) for x, y in points))

    def outline(self, points, colour):
        """A closed polygon outline."""
        self.colour(colour)
        self.line_style(False)
        self._op("outline", list(points) + [points[0]], colour)
        self.commands.append("|P" + mega(len(points)) +
                             "".join(self._xy(x, y) for x, y in points))

    def text(self, x, y, text, colour, size=1, room=None):
        """Font 0 text; its top-left corner at (x, y), 8 x 8 pixels a character at size 1.
        `room` (x0, x1): how wide a big title may grow in the other editions."""
        self.colour(colour)
        self.font(size)
        if x + 8 * size * len(text) > WIDTH or y + 8 * size > HEIGHT:
            raise SceneError("text %r at (%d, %d) runs off the screen" % (text, x, y))
        self._op("text", x, y, text, colour, size, self.shadow_now, room)
        self.commands.append("|@" + self._xy(x, y) + escape_text(text))

    def centred(self, y, text, colour, size=1, x0=0, x1=WIDTH - 1):
        """Text centred between x0 and x1; returns its left edge."""
        width = 8 * size * len(text)
        x = x0 + (x1 - x0 + 1 - width) // 2
        self.text(x, y, text, colour, size)
        return x

    def shadowed(self, x, y, text, colour, shadow, size=1, offset=None, room=None):
        """Text with a drop shadow to its lower right."""
        offset = size if offset is None else offset
        self.shadow_now = True
        self.text(x + offset, y + offset, text, shadow, size)
        self.shadow_now = False
        self.text(x, y, text, colour, size, room)

    def right(self, x_end, y, text, colour, size=1):
        """Text whose last character ends just before x_end."""
        self.text(x_end - 8 * size * len(text), y, text, colour, size)

    # ---- buttons --------------------------------------------------------------------------
    def button_style(self, surface=LIGHT_GREY, label=BLACK, bright=WHITE, dark=DARK_GREY,
                     underline=LIGHT_RED, bevel=2):
        flags = (BUTTON_INVERTABLE | BUTTON_CHISEL | BUTTON_PLAIN | BUTTON_BEVEL | BUTTON_MOUSE |
                 BUTTON_UNDERLINE_HOTKEY)
        style = ("00" + "00" + "02" + mega(flags, 4) + mega(bevel) + mega(label) + mega(dark) +
                 mega(bright) + mega(dark) + mega(surface) + "00" + "00" + mega(underline) +
                 mega(surface) + "000000")
        assert len(style) == 36
        if style != self.style_now:
            self.commands.append("|1B" + style)
            self.style_now = style

    def button(self, x0, y0, x1, y1, label, host, hotkey=None):
        """A clickable button; a click sends `host` ("^M" is a carriage return). `hotkey` is the
        key that also presses it."""
        if self.style_now is None:
            self.button_style()
        self.font(1)  # labels are drawn in the current font
        code = 0 if hotkey is None else ord(hotkey)
        self._op("button", x0, y0, x1, y1, label, host, hotkey)
        self.commands.append("|1U" + self._xy(x0, y0) + self._xy(x1, y1) + mega(code) + "00" +
                             "<>" + escape_text(label) + "<>" + escape_text(host))

    def key_button(self, x0, y0, x1, y1, key, label):
        """A button for one command key: pressing or clicking it sends the key."""
        self.button(x0, y0, x1, y1, label, key, hotkey=key)

    def continue_button(self, x0, y0, x1, y1, label):
        """A button for a "press any key" wait: a click sends a carriage return."""
        self.button(x0, y0, x1, y1, label, "^M")

    # ---- output ---------------------------------------------------------------------------
    def finish(self, colour=None):
        """Leaves the terminal in the state the overlays expect: copy mode, font 0 at size 1,
        and `colour` as the drawing colour for an overlay that sets none."""
        self.commands.append("|W00")
        self.font_now = None
        self.font(1)
        if colour is not None:
            self.colour_now = None
            self.colour(colour)

    def rip_bytes(self):
        lines = []
        current = "!"
        # The three end marks stay together on the last line.
        for command in self.commands + ["|#|#|#"]:
            if len(current) + len(command) > LINE_LIMIT and current != "!":
                lines.append(current)
                current = "!"
            current += command
        lines.append(current)
        for line in lines:
            if len(line) > LINE_LIMIT:
                raise SceneError("a command of %d bytes does not fit a line" % len(line))
        return ("\r\n".join(lines) + "\r\n").encode("ascii")


def load_description(number):
    path = os.path.join(SOURCE_DIR, "fzz%d.py" % number)
    found = importlib.util.spec_from_file_location("fzz%d" % number, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def build(number):
    """The scene's files by name suffix: {"rip": bytes, "ans": bytes}."""
    if SOURCE_DIR not in sys.path:
        sys.path.insert(0, SOURCE_DIR)
    scene = Scene(number)
    load_description(number).draw(scene)
    return {"rip": scene.rip_bytes(), "ans": scene_ansi.ansi_bytes(scene),
            "txt": text_bytes(load_description(number))}


TEXT_WIDTH = 79


def text_bytes(description):
    """The plain-text edition: SAY wrapped to 79 columns, then KEYS on the last line."""
    say, keys = getattr(description, "SAY", None), getattr(description, "KEYS", None)
    if not say or not keys:
        raise SceneError("%s needs SAY and KEYS for its words" % description.__name__)
    lines = textwrap.wrap(" ".join(say.split()), TEXT_WIDTH)
    if len(keys) > TEXT_WIDTH or "\n" in keys:
        raise SceneError("the keys of %s do not fit one line" % description.__name__)
    lines.append(keys)
    text = "\r\n".join(lines) + "\r\n"
    for c in text:
        if not (0x20 <= ord(c) <= 0x7E or c in "\r\n"):
            raise SceneError("%s says %r, which is not printable ASCII" % (description.__name__, c))
    return text.encode("ascii")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the scene files with a fresh run instead of writing them")
    parser.add_argument("scenes", nargs="*", type=int, help="scene numbers (default: all)")
    args = parser.parse_args(argv)
    numbers = args.scenes or SCENE_NUMBERS
    differ = []
    for number in numbers:
        if number not in SCENE_NUMBERS:
            parser.error("there is no scene %d" % number)
        for suffix, data in build(number).items():
            path = os.path.join(SCENE_DIR, "fzz%d.%s" % (number, suffix))
            if args.check:
                try:
                    with open(path, "rb") as f:
                        old = f.read()
                except OSError:
                    old = None
                if old != data:
                    differ.append(path)
            else:
                with open(path, "wb") as f:
                    f.write(data)
    if differ:
        for path in differ:
            print("%s differs from its description; run tools/scenegen.py" % path)
        return 1
    if args.check:
        print("%d scene files match their descriptions" % len(numbers))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
