"""The supply-price notices: the same picture for a rise of 2, 3 or 4 cents a glass, hotter in
colour the bigger the rise."""

import art
from scenegen import (BLACK, BLUE, BROWN, DARK_GREY, LIGHT_CYAN, LIGHT_GREY, LIGHT_RED, RED,
                      WHITE, YELLOW, GREEN, LIGHT_GREEN)

ARROW = {2: YELLOW, 3: LIGHT_RED, 4: RED}
TEXT = {2: YELLOW, 3: LIGHT_RED, 4: LIGHT_RED}
WORDS = {2: "a little more", 3: "more", 4: "a lot more"}


def sugar_sack(s, x, y):
    """A sack of sugar standing on y, x its left edge."""
    s.polygon([(x + 10, y), (x, y - 60), (x + 12, y - 90), (x + 28, y - 80), (x + 44, y - 92),
               (x + 58, y - 80), (x + 74, y - 90), (x + 86, y - 60), (x + 76, y)], LIGHT_GREY,
              DARK_GREY)
    s.line(x + 12, y - 78, x + 74, y - 78, BROWN, thick=True)
    s.text(x + 23, y - 50, "SUGAR", BLUE)


def fizz_crate(s, x, y):
    """A crate of fizz bottles standing on y."""
    for k in range(4):
        bx = x + 8 + k * 22
        s.box(bx, y - 70, bx + 12, y - 30, GREEN, BLACK)
        s.bar(bx + 4, y - 84, bx + 8, y - 70, GREEN)
        s.bar(bx + 3, y - 87, bx + 9, y - 84, RED)
    s.box(x, y - 40, x + 100, y, BROWN, BLACK)
    s.text(x + 34, y - 24, "FIZZ", YELLOW)


def words(cents):
    """The notice in words and its key."""
    return ("Supply prices are up! Sugar and fizz cost %s today: every glass now costs %d "
            "cents more to make. Make only what you can sell, and price your glasses to cover "
            "the new cost." % (WORDS[cents], cents), "Press any key to go back to your stand.")


def draw(s, cents):
    colour = ARROW[cents]
    s.bar(3, 3, 636, 346, BLACK)
    s.bar(3, 3, 636, 60, RED if cents == 4 else BLUE)
    art.title(s, "SUPPLY PRICES ARE UP!", 18, YELLOW, BLACK, 3)

    # The goods and a big arrow going up.
    s.bar(20, 250, 330, 254, DARK_GREY)
    sugar_sack(s, 40, 250)
    fizz_crate(s, 160, 250)
    s.polygon([(410, 250), (410, 150), (370, 150), (440, 80), (510, 150), (470, 150), (470, 250)],
              colour, WHITE)
    tag = "+%dc" % cents
    art.panel(s, 530, 150, 620, 196, WHITE, colour)
    s.centred(165, tag, RED, 2, 530, 620)

    s.text(24, 80, "Sugar and fizz cost %s today." % WORDS[cents], WHITE)
    s.text(24, 96, "Every glass now costs %d cents more to make." % cents, TEXT[cents])
    s.text(24, 112, "Your stand shows the new cost per glass.", LIGHT_GREY)
    s.text(24, 272, "Make only what you can sell, and price", LIGHT_CYAN)
    s.text(24, 284, "your glasses to cover the new cost.", LIGHT_CYAN)
    art.footer(s, "Press any key to go back to your stand", "Back to the stand")
    s.field(0, 294, 1)  # the game waits for the key at text row 22
    art.frame(s)
    s.finish()
