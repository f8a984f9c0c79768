"""Pieces of artwork shared by several scenes: sky, sun, clouds, rain, the drink stand, glasses,
customers, frames and the "press a key" footer. Coordinates are absolute screen pixels."""

from scenegen import (LIGHT_RED, BLACK, BLUE, BROWN, CYAN, DARK_GREY, GREEN, LIGHT_BLUE, LIGHT_CYAN,
                      LIGHT_GREEN, LIGHT_GREY, LIGHT_RED, RED, WHITE, YELLOW,
                      INTERLEAVE_FILL, WIDE_DOT_FILL, CLOSE_DOT_FILL, MAGENTA, LIGHT_MAGENTA)


def frame(s, border=LIGHT_CYAN, inner=BLUE):
    """The border every screen shares: a double line round the whole picture. Too fine for the
    ANSI screen, whose edges it would fill."""
    with s.rip_only():
        s.rect(0, 0, 639, 349, inner)
        s.rect(2, 2, 637, 347, border)


def title(s, text, y=8, colour=YELLOW, shadow=RED, size=3, x0=0, x1=639):
    """A big centred title with a drop shadow."""
    width = 8 * size * len(text)
    x = x0 + (x1 - x0 + 1 - width) // 2
    s.shadowed(x, y, text, colour, shadow, size, offset=2, room=(x0, x1))
    return x


def sunny_sky(s, x0, y0, x1, y1):
    """Blue sky that pales towards the horizon."""
    h = y1 - y0
    s.bar(x0, y0, x1, y1, LIGHT_BLUE)
    s.bar(x0, y0 + h * 3 // 4, x1, y1, LIGHT_CYAN)


def hills(s, y, x0=3, x1=636, colour=CYAN):
    """Far-off hills along the horizon at y, clipped to the picture between x0 and x1."""
    for k, (cx, rx, ry) in enumerate([(60, 120, 22), (230, 140, 30), (420, 110, 18),
                                      (580, 130, 26)]):
        left, right = max(x0, cx - rx), min(x1, cx + rx)
        if right - left < 20:
            continue
        cx = (left + right) // 2
        s.polygon([(left, y), (cx - (right - left) // 4, y - ry * 2 // 3), (cx, y - ry),
                   (cx + (right - left) // 4, y - ry * 2 // 3), (right, y)], colour)


def grey_sky(s, x0, y0, x1, y1):
    s.bar(x0, y0, x1, y1, DARK_GREY)
    s.bar(x0, y0 + (y1 - y0) * 2 // 3, x1, y1, LIGHT_GREY, INTERLEAVE_FILL)


def night_sky(s, x0, y0, x1, y1):
    s.bar(x0, y0, x1, y1, BLUE, CLOSE_DOT_FILL)
    s.bar(x0, y0 + (y1 - y0) // 2, x1, y1, BLUE, INTERLEAVE_FILL)


def stars(s, points, colour=WHITE):
    for x, y in points:
        s.pixel(x, y, colour)


def sun(s, x, y, r, rays=True):
    if rays:
        for k in range(12):
            import math
            a = math.radians(k * 30 + 15)
            s.line(int(x + (r + 5) * math.cos(a)), int(y - (r + 5) * math.sin(a) * 0.75),
                   int(x + (r + 14) * math.cos(a)), int(y - (r + 14) * math.sin(a) * 0.75),
                   YELLOW, thick=True)
    s.oval(x, y, r, r * 3 // 4, YELLOW)
    s.oval(x - r // 3, y - r // 4, r // 3, r // 4, WHITE)


def cloud(s, x, y, w, colour=WHITE, shade=LIGHT_GREY):
    """A cloud w pixels wide whose flat bottom sits at y."""
    h = w // 3
    s.oval(x + w // 4, y - h // 3, w // 4, h // 3, shade)
    s.oval(x + w * 3 // 4, y - h // 3, w // 4, h // 3, shade)
    s.oval(x + w // 2, y - h // 2, w // 4, h // 2, colour)
    s.oval(x + w // 4 + 2, y - h // 3 - 2, w // 4 - 4, h // 3 - 2, colour)
    s.oval(x + w * 3 // 4 - 2, y - h // 3 - 2, w // 4 - 4, h // 3 - 2, colour)
    s.bar(x + w // 4, y - h // 3, x + w * 3 // 4, y, colour)
    s.line(x + w // 4, y, x + w * 3 // 4, y, shade)


def rain(s, x0, y0, x1, y1, colour=LIGHT_CYAN, step=18, drop=10, seed=0):
    """Slanted streaks of rain filling a box, in staggered rows."""
    row = 0
    y = y0
    while y + drop <= y1:
        x = x0 + ((row * 7 + seed) % 3) * step // 3
        while x + drop // 2 <= x1:
            s.line(x + drop // 2, y, x, y + drop, colour)
            x += step
        y += drop + 6
        row += 1


def ground(s, y0, y1=346, x0=3, x1=636, colour=GREEN, tufts=LIGHT_GREEN, pattern=1):
    s.bar(x0, y0, x1, y1, colour, pattern)
    s.line(x0, y0, x1, y0, tufts)
    for x in range(x0 + 9, x1 - 6, 37):
        yy = y0 + 6 + (x * 7) % (max(1, y1 - y0 - 10))
        s.line(x, yy, x - 3, yy - 4, tufts)
        s.line(x, yy, x + 3, yy - 4, tufts)


def glass(s, x, y, h=24, full=True, rim=WHITE):
    """A glass of fizzora standing on y, its left foot at x."""
    w = h * 2 // 3
    top = y - h
    if full:
        s.polygon([(x + 1, top + 5), (x + w - 1, top + 5), (x + w - 3, y - 1), (x + 3, y - 1)],
                  YELLOW)
        s.pixel(x + w // 2, top + 10, WHITE)
        s.pixel(x + w // 3, top + 15, WHITE)
        s.pixel(x + 2 * w // 3, top + 18, WHITE)
    s.lines([(x, top), (x + 3, y), (x + w - 3, y), (x + w, top)], rim)


def pitcher(s, x, y, h=36):
    """A pitcher of fizzora standing on y."""
    w = h * 3 // 4
    s.polygon([(x + 3, y - h + 8), (x + w, y - h + 8), (x + w - 2, y), (x + 2, y)], YELLOW)
    s.outline([(x, y - h), (x + w + 2, y - h), (x + w, y), (x + 2, y)], WHITE)
    s.polygon([(x - 6, y - h - 2), (x + 2, y - h), (x + 2, y - h + 6)], WHITE)
    s.arc(x + w + 2, y - h // 2, 270, 90, 8, h // 3, WHITE)
    for k in range(3):
        s.pixel(x + 6 + k * 5, y - h + 14 + (k % 2) * 8, WHITE)


def stand(s, x, y, w=220, sign="FIZZORA", open_=True, k=1.0):
    """The drink stand: a plank counter on the ground at y, posts, a striped awning and a sign.
    x is its left edge, w its width; k scales its height."""
    def f(v):
        return int(round(v * k))
    counter_top = y - f(70)
    roof = y - f(150)
    # Posts.
    s.bar(x + 8, roof, x + 15, counter_top, BROWN)
    s.bar(x + w - 16, roof, x + w - 9, counter_top, BROWN)
    # Counter front with planks.
    s.box(x, counter_top, x + w - 1, y, BROWN, BLACK)
    for n in range(1, 4):
        s.line(x + 1, counter_top + n * f(17), x + w - 2, counter_top + n * f(17), BLACK)
    s.bar(x - 6, counter_top - 6, x + w + 5, counter_top - 1, LIGHT_GREY)
    s.line(x - 6, counter_top - 1, x + w + 5, counter_top - 1, DARK_GREY)
    # Front sign on the counter.
    label = "ICE COLD" if open_ else "CLOSED"
    sy = counter_top + f(18)
    s.box(x + w // 2 - 60, sy, x + w // 2 + 59, sy + 26, WHITE, RED)
    s.centred(sy + 9, label, RED if open_ else BLUE, 1, x + w // 2 - 60, x + w // 2 + 59)
    # Awning: red and white stripes, then a scalloped edge.
    stripes = 8
    sw = (w + 20) // stripes
    with s.rip_only():
        for n in range(stripes):
            left = x - 10 + n * sw
            colour = RED if n % 2 == 0 else WHITE
            s.polygon([(left + 12, roof - f(26)), (left + sw + 12, roof - f(26)),
                       (left + sw, roof), (left, roof)], colour)
        for n in range(stripes):
            left = x - 10 + n * sw
            s.oval(left + sw // 2, roof + 1, sw // 2 - 1, 6, RED if n % 2 == 0 else WHITE)
    with s.ansi_only():
        # Slanted stripes come out ragged in cells: upright ones on cell edges, each with a
        # rounded lower end a half cell deep.
        first, last = (x - 10) // 8, (x + w + 10) // 8
        edges = [first + (last - first) * n // stripes for n in range(stripes + 1)]
        for n in range(stripes):
            colour = RED if n % 2 == 0 else WHITE
            x0, x1 = edges[n] * 8, edges[n + 1] * 8 - 1
            s.bar(x0, roof - f(26), x1, roof, colour)
            if x1 - x0 > 16:
                s.bar(x0 + 8, roof + 1, x1 - 8, roof + 7, colour)
    # Sign board above the awning.
    size = 2 if k >= 0.8 else 1
    sx = x + w // 2 - 64
    top = roof - f(26) - 4 - (8 * size + 12)
    s.box(sx, top, sx + 127, top + 8 * size + 8, BLUE, YELLOW)
    s.centred(top + 5, sign, YELLOW, size, sx, sx + 127)
    if open_:
        pitcher(s, x + 26, counter_top - 6, f(36))
        glass(s, x + w - 96, counter_top - 6, f(24))
        glass(s, x + w - 70, counter_top - 6, f(24))
        glass(s, x + w - 44, counter_top - 6, f(24))


def customer(s, x, y, shirt, skin=BROWN, hair=BLACK, h=60):
    """A customer standing on y, facing the viewer; x is the middle."""
    head = h // 6
    s.polygon([(x - 5, y - h * 3 // 8), (x - 1, y - h * 3 // 8), (x - 1, y), (x - 6, y)], BLUE)
    s.polygon([(x + 1, y - h * 3 // 8), (x + 5, y - h * 3 // 8), (x + 6, y), (x + 1, y)], BLUE)
    s.polygon([(x - 9, y - h + head * 2), (x + 9, y - h + head * 2), (x + 7, y - h * 3 // 8),
               (x - 7, y - h * 3 // 8)], shirt)
    s.line(x - 9, y - h + head * 2 + 1, x - 12, y - h // 2, shirt, thick=True)
    s.line(x + 9, y - h + head * 2 + 1, x + 12, y - h // 2, shirt, thick=True)
    s.oval(x, y - h + head, head - 1, head, skin)
    s.arc(x, y - h + head, 20, 160, head - 1, head, hair, thick=True)
    s.pixel(x - 3, y - h + head - 1, BLACK)
    s.pixel(x + 3, y - h + head - 1, BLACK)
    s.arc(x, y - h + head + 1, 200, 340, 4, 3, BLACK)


def panel(s, x0, y0, x1, y1, fill, outline, shadow=BLACK):
    """A raised box with a shadow to its lower right."""
    s.bar(x0 + 4, y0 + 4, x1 + 4, y1 + 4, shadow)
    s.box(x0, y0, x1, y1, fill, outline)


def footer(s, prompt, label, y=314, colour=WHITE, button=True):
    """The bottom line of a "press a key" screen: the prompt in words and, for a mouse, a
    button that does the same. It ends above y 336, where some terminals keep a status line."""
    if button:
        bw = 8 * len(label) + 24
        s.text(24, y + 4, prompt, colour)
        x1 = 612
        s.button_style()
        s.continue_button(x1 - bw, y, x1, y + 16, label)
    else:
        s.centred(y + 4, prompt, colour)


def answer_slot(s, width, hint="<- Type your answer here, then press Enter"):
    """The corner where the terminal echoes what the caller types: white on black in 8 x 8 cells
    from text row 1, column 1, `width` characters and the cursor after them. Drawn last, over the
    frame, so that nothing crosses the typed digits; a yellow box and a pointer lead to it."""
    right = (width + 1) * 8 - 1 + 4
    bottom = 7 + 4
    s.field(0, 0, width + 1)
    s.bar(0, 0, right, bottom, BLACK)
    s.line(right + 1, 0, right + 1, bottom + 1, YELLOW)
    s.line(0, bottom + 1, right + 1, bottom + 1, YELLOW)
    s.text(right + 8, 3, hint, YELLOW)


def question_background(s):
    """Dark blue with a faint weave, for the two questions."""
    s.bar(3, 3, 636, 346, BLUE, WIDE_DOT_FILL)


def cash_box(s, x, y, empty=False):
    """An open cash box, its lower left corner at (x, y): notes and coins inside, or nothing."""
    # The lid stands open behind the box.
    s.polygon([(x + 16, y - 64), (x + 136, y - 64), (x + 150, y - 110), (x + 30, y - 110)],
              DARK_GREY, BLACK)
    s.line(x + 30, y - 104, x + 146, y - 104, LIGHT_GREY)
    # The opening, seen from above, then the front.
    s.polygon([(x, y - 50), (x + 150, y - 50), (x + 136, y - 64), (x + 16, y - 64)],
              BLACK if empty else GREEN, LIGHT_GREY)
    if not empty:
        s.polygon([(x + 24, y - 52), (x + 62, y - 52), (x + 66, y - 62), (x + 30, y - 62)],
                  LIGHT_GREEN, GREEN)
        s.polygon([(x + 70, y - 52), (x + 108, y - 52), (x + 110, y - 62), (x + 74, y - 62)],
                  LIGHT_GREEN, GREEN)
        for cx in (x + 118, x + 130):
            s.oval(cx, y - 57, 6, 3, YELLOW, BROWN)
    s.box(x, y - 50, x + 150, y, RED, BLACK)
    s.line(x + 2, y - 48, x + 148, y - 48, LIGHT_RED)
    s.box(x + 62, y - 34, x + 88, y - 20, LIGHT_GREY, BLACK)
    s.bar(x + 73, y - 29, x + 77, y - 24, BLACK)
