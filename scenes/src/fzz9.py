"""The profit statement: a ledger page on which the game writes five lines (glasses made and sold,
cost, takings, profit), a cash box, and the key to go on. The game's lines set no colour or font
of their own, so the scene ends in dark blue, font 0 at size 1, which reads on the page."""

import art
from scenegen import (BLACK, BLUE, BROWN, DARK_GREY, GREEN, LIGHT_CYAN, LIGHT_GREEN, LIGHT_GREY,
                      LIGHT_RED, RED, WHITE, YELLOW, CYAN)

LINE_X = 20
LINE_YS = [72, 120, 168, 216, 264]


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("Profit statement for today: what you took in, less the cost of all the glasses you "
        "made. Unsold glasses are a loss; a minus sign means a loss for the day.")
KEYS = "Press any key to go on."


def draw(s):
    s.bar(3, 3, 636, 346, BLACK)
    art.title(s, "PROFIT STATEMENT", 12, YELLOW, RED, 3)

    # The ledger page: every line the game writes stays clear of the rules.
    art.panel(s, 10, 48, 392, 300, WHITE, LIGHT_GREY)
    # The rules are finer than the ANSI screen's cells, which would be all rules.
    with s.rip_only():
        s.line(14, 52, 14, 296, LIGHT_RED)
        for y in [LINE_YS[0] - 12] + [y + d for y in LINE_YS for d in (14, 26, 38)
                                       if y + d < 296]:
            s.line(16, y, 388, y, LIGHT_CYAN)
    s.text(312, 52, "TODAY", RED)
    for y in LINE_YS:
        s.field(LINE_X, y, 30, LIGHT_GREY)

    art.cash_box(s, 430, 190)
    s.text(412, 208, "Profit: what you took in,", WHITE)
    s.text(412, 220, "less the cost of all the", WHITE)
    s.text(412, 232, "glasses you made.", WHITE)
    s.text(412, 250, "Unsold glasses are a loss.", LIGHT_RED)
    s.text(412, 268, "A minus sign means a loss", LIGHT_GREY)
    s.text(412, 280, "for the day.", LIGHT_GREY)

    art.footer(s, "Press any key to go on", "Go on")
    art.frame(s)
    s.finish(colour=BLUE)
