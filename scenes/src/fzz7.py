"""The opening title: the stand on a summer day, the game's name, one line on what the game is
about and the key to go on."""

import art
from scenegen import (BLACK, BLUE, DARK_GREY, LIGHT_CYAN, LIGHT_GREEN, RED, WHITE, YELLOW,
                      LIGHT_GREY, GREEN)


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("Fizzora! The fizzy drink stand game. Make it, price it, sell it - and pray it "
        "doesn't rain.")
KEYS = "Press any key to open your stand."


def draw(s):
    art.sunny_sky(s, 3, 3, 636, 250)
    art.sun(s, 560, 60, 30)
    art.cloud(s, 60, 80, 90)
    art.cloud(s, 400, 60, 70)
    art.hills(s, 250)
    art.ground(s, 251)
    art.stand(s, 40, 300)
    art.customer(s, 320, 300, RED)
    art.customer(s, 360, 302, BLUE, hair=DARK_GREY)
    art.customer(s, 398, 300, GREEN)
    art.frame(s)
    # Title block.
    art.panel(s, 290, 104, 622, 220, BLUE, LIGHT_CYAN)
    art.title(s, "FIZZORA!", 118, YELLOW, RED, 4, 290, 622)
    s.centred(162, "The fizzy drink stand game", WHITE, 1, 290, 622)
    s.centred(180, "Make it, price it, sell it -", LIGHT_CYAN, 1, 290, 622)
    s.centred(192, "and pray it doesn't rain.", LIGHT_CYAN, 1, 290, 622)
    art.footer(s, "Press any key to open your stand", "Open the stand")
    s.finish()
