"""The league table: the month's best runs of every board in the league, and last month's
champion. The game writes the values in white onto the black board: player at x 56, board at
x 264, money at x 416 and date at x 568 on ten rows from y 72 in steps of 16, the champion at
(24, 264)."""

import art
from scenegen import BLACK, BLUE, LIGHT_CYAN, LIGHT_GREY, RED, WHITE, YELLOW

ROW_Y = 72


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("League table: the best runs of this month on every board of the league, and last "
         "month's champion.")
KEYS = "Press any key to go back to your stand."


def draw(s):
    s.bar(3, 3, 636, 346, BLUE)
    art.title(s, "LEAGUE", 8, YELLOW, RED, 3)
    s.text(56, 48, "Player", YELLOW)
    s.text(264, 48, "Board", YELLOW)
    s.text(416, 48, "Money", YELLOW)
    s.text(568, 48, "Date", YELLOW)

    # The board the values go on, clear to its edges.
    s.bar(12, 64, 627, 230, BLACK)
    # The boards' frames: the ANSI screen's rows of values would cut them into stray cells.
    with s.rip_only():
        s.rect(11, 63, 628, 231, LIGHT_CYAN)
    for place in range(1, 11):
        label = "%d." % place
        s.right(48, ROW_Y + 16 * (place - 1), label, LIGHT_CYAN)
        s.field(56, ROW_Y + 16 * (place - 1), 72)

    s.text(24, 242, "LAST MONTH'S CHAMPION", YELLOW)
    s.bar(12, 258, 627, 278, BLACK)
    with s.rip_only():
        s.rect(11, 257, 628, 279, LIGHT_CYAN)
    s.field(8, 264, 78)

    s.text(24, 290, "The best runs of this month on every board of the league.", LIGHT_GREY)
    art.footer(s, "Press any key to go back to your stand", "Back to the stand")
    art.frame(s)
    s.finish()
