"""The high-score board: a trophy, the all-time high score (name, money, date) and last month's
best (name, money). The game writes the values in light magenta at x 460, so the board is black
from there to the right edge."""

import art
from scenegen import (BLACK, BLUE, BROWN, DARK_GREY, LIGHT_CYAN, LIGHT_GREY, LIGHT_MAGENTA,
                      MAGENTA, RED, WHITE, YELLOW)

VALUE_X = 460


def trophy(s, x, y):
    """A gold cup on a plinth; (x, y) the middle of its base."""
    s.box(x - 50, y - 24, x + 50, y, BROWN, BLACK)
    s.box(x - 36, y - 40, x + 36, y - 24, BROWN, BLACK)
    s.text(x - 28, y - 16, "No. 1", YELLOW)
    s.polygon([(x - 8, y - 40), (x + 8, y - 40), (x + 5, y - 80), (x - 5, y - 80)], YELLOW, BROWN)
    s.arc(x - 48, y - 140, 90, 270, 16, 22, YELLOW, thick=True)
    s.arc(x + 48, y - 140, 270, 90, 16, 22, YELLOW, thick=True)
    s.polygon([(x - 50, y - 168), (x + 50, y - 168), (x + 40, y - 110), (x + 16, y - 84),
               (x - 16, y - 84), (x - 40, y - 110)], YELLOW, BROWN)
    s.line(x - 30, y - 160, x - 26, y - 110, WHITE)
    s.oval(x, y - 168, 50, 6, BROWN, YELLOW)
    for sx, sy in ((x - 70, y - 190), (x + 72, y - 176), (x + 60, y - 210)):
        s.line(sx - 6, sy, sx + 6, sy, WHITE)
        s.line(sx, sy - 5, sx, sy + 5, WHITE)


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("High scores: the all-time high score and last month's best. Finish a run with more "
         "money than the high score to put your name up; key T on your stand shows the top ten "
         "runs of this month.")
KEYS = "Press any key to go back to your stand."


def draw(s):
    s.bar(3, 3, 636, 346, BLUE)
    art.frame(s)
    art.title(s, "HIGH SCORES", 14, YELLOW, BLACK, 3)
    trophy(s, 140, 290)

    # The board: black under every value from x 460 to the screen's edge, drawn over the frame,
    # since the terminal cuts a long name off only there.
    s.bar(270, 56, 639, 204, BLACK)
    s.line(270, 56, 639, 56, LIGHT_CYAN)
    s.line(270, 204, 639, 204, LIGHT_CYAN)
    s.line(270, 56, 270, 204, LIGHT_CYAN)
    s.text(286, 66, "ALL-TIME HIGH SCORE", YELLOW)
    s.right(VALUE_X - 4, 88, "Set by:", WHITE)
    s.right(VALUE_X - 4, 104, "Money:", WHITE)
    s.right(VALUE_X - 4, 120, "On:", WHITE)
    s.line(286, 138, 620, 138, DARK_GREY)
    s.text(286, 148, "LAST MONTH'S BEST", YELLOW)
    s.right(VALUE_X - 4, 168, "Name:", WHITE)
    s.right(VALUE_X - 4, 184, "Money:", WHITE)
    for y in (88, 104, 120, 168, 184):
        s.field(VALUE_X, y, 23)

    s.text(270, 224, "Finish a run with more money than", WHITE)
    s.text(270, 236, "the high score to put your name up.", WHITE)
    s.text(270, 256, "Key T on your stand shows the top", LIGHT_GREY)
    s.text(270, 268, "ten runs of this month.", LIGHT_GREY)
    art.footer(s, "Press any key to go back to your stand", "Back to the stand")
    s.finish()
