"""A rainy day: grey clouds, pouring rain, puddles and an empty stand. Nobody buys."""

import art
from scenegen import (BLACK, BLUE, BROWN, DARK_GREY, GREEN, LIGHT_BLUE, LIGHT_CYAN, LIGHT_GREY,
                      WHITE, YELLOW, CYAN, RED)


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = "It's raining! Nobody buys fizzora in the rain: today your glasses go unsold."
KEYS = "Press any key to see how you did."


def draw(s):
    art.grey_sky(s, 3, 3, 636, 230)
    art.hills(s, 230, colour=DARK_GREY)
    art.ground(s, 231, colour=GREEN, tufts=CYAN)
    art.stand(s, 40, 296)
    for x, y, w in [(10, 60, 180), (170, 48, 200), (380, 66, 170), (500, 50, 150)]:
        art.cloud(s, x, y, w, LIGHT_GREY, DARK_GREY)
    art.rain(s, 6, 70, 633, 228, LIGHT_CYAN, step=26, drop=10)
    art.rain(s, 270, 232, 633, 300, LIGHT_CYAN, step=30, drop=8, seed=1)
    for x, y, r in [(330, 310, 40), (470, 300, 50), (590, 306, 28)]:
        s.oval(x, y, r, r // 6, LIGHT_BLUE, LIGHT_CYAN)

    art.panel(s, 300, 96, 620, 170, BLACK, LIGHT_CYAN)
    art.title(s, "IT'S RAINING!", 104, LIGHT_CYAN, BLUE, 3, 300, 620)
    s.centred(136, "Nobody buys fizzora in the rain:", WHITE, 1, 300, 620)
    s.centred(148, "today your glasses go unsold.", WHITE, 1, 300, 620)
    art.footer(s, "Press any key to see how you did", "See the damage", colour=WHITE)
    art.frame(s)
    s.finish()
