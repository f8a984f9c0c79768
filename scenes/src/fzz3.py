"""The price question: what to charge for a glass, in cents from 0 to 200, with a chart of how
the price moves sales."""

import art
from scenegen import (BLACK, BLUE, DARK_GREY, GREEN, LIGHT_CYAN, LIGHT_GREEN, LIGHT_GREY,
                      LIGHT_RED, RED, WHITE, YELLOW, BROWN, CYAN)


def price_tag(s, x, y):
    s.polygon([(x, y + 20), (x + 20, y), (x + 110, y), (x + 110, y + 40), (x + 20, y + 40)],
              YELLOW, BROWN)
    with s.rip_only():  # the string's hole: a black blot in a cell
        s.oval(x + 18, y + 20, 5, 4, BLACK, BROWN)
    s.text(x + 36, y + 12, "?", RED, 2)
    s.text(x + 56, y + 12, "c", RED, 2)


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("Set your price: what will you charge for one glass, in cents from 0 to 200? The "
        "cheaper the glass, the more glasses sell; a dear glass sells less but earns more for "
        "each one sold. Hot days sell more at any price.")
KEYS = "Type the price in cents, for example 15, and press Enter."


def draw(s):
    art.question_background(s)
    art.title(s, "SET YOUR PRICE", 34, YELLOW, RED, 3)
    price_tag(s, 480, 70)

    s.text(40, 80, "What will you charge for one glass?", WHITE)
    s.text(40, 100, "Type a price in cents, from 0 to 200,", YELLOW)
    s.text(40, 112, "and press Enter.", YELLOW)
    s.text(40, 128, "Example: 15 means 15 cents a glass.", LIGHT_GREY)

    # How much of what you make sells, by price: the cheaper, the more.
    art.panel(s, 40, 150, 600, 296, BLACK, LIGHT_CYAN)
    s.text(56, 158, "THE CHEAPER THE GLASS, THE MORE GLASSES SELL", LIGHT_CYAN)
    bands = [("0-12", 10), ("13-25", 9), ("26-50", 8), ("51-75", 7), ("76-125", 6),
             ("126-200", 4)]
    base = 256
    for k, (label, height) in enumerate(bands):
        x0 = 80 + k * 84
        top = base - height * 8
        s.bar(x0 + 3, top + 3, x0 + 51, base, DARK_GREY)
        s.box(x0, top, x0 + 48, base, LIGHT_GREEN if k < 2 else (YELLOW if k < 4 else LIGHT_RED),
              WHITE)
        s.centred(base + 8, label, WHITE, 1, x0 - 16, x0 + 64)
    s.line(64, base, 584, base, WHITE)
    s.centred(284, "price in cents", LIGHT_GREY, 1, 40, 600)
    s.text(40, 310, "A dear glass sells less but earns more for each one sold.", WHITE)
    s.text(40, 322, "Hot days sell more at any price.", WHITE)
    art.frame(s)
    art.answer_slot(s, 3)  # the game reads a price of up to 3 digits
    s.finish()
