"""The help page: what the game is about, how one day goes, what makes fizzora sell (heat, price,
rain, supply prices), how a run ends, and the keys of the main screen."""

import art
from scenegen import (BLACK, BLUE, DARK_GREY, LIGHT_CYAN, LIGHT_GREEN, LIGHT_GREY, LIGHT_RED, RED,
                      WHITE, YELLOW, LIGHT_MAGENTA)

TEXT = [
    (YELLOW, "THE GOAL"),
    (WHITE, "Run your stand for the days you are given and end with all the money you"),
    (WHITE, "can. You start with $1.00 and pay 2 cents for each glass you make."),
    (YELLOW, "EACH DAY"),
    (WHITE, "Read the forecast, make glasses (no more than your money buys), set a"),
    (WHITE, "price from 0 to 200 cents, then see the weather and your profit."),
    (YELLOW, "WHAT SELLS"),
    (LIGHT_GREEN, "Heat:  the hotter the day, the more of your glasses sell; 96 degrees and"),
    (LIGHT_GREEN, "       up sells best."),
    (LIGHT_CYAN, "Price: the cheaper the glass, the more sell. Sales drop a step above 12,"),
    (LIGHT_CYAN, "       25, 50, 75 and 125 cents; a dear glass earns more for each sold."),
    (LIGHT_RED, "Rain:  the chance of rain is your risk. On a rainy day nothing sells and"),
    (LIGHT_RED, "       you still pay for every glass. No chance of rain, no risk."),
    (LIGHT_GREY, "Costs: now and then supplies go up by 2, 3 or 4 cents a glass."),
    (YELLOW, "THE END"),
    (WHITE, "When the days run out or you quit, your money is ranked against the top"),
    (WHITE, "ten and the high score. Run out of money and the run does not count."),
]

MAIN_KEYS = [("N", "next day"), ("R", "redraw"), ("H", "help"), ("S", "high score"),
        ("T", "top ten"), ("Q", "quit")]


def _say():
    parts = []
    for colour, line in TEXT:
        if colour == YELLOW:
            parts.append(line.capitalize() + ":")
        else:
            parts.append(" ".join(line.split()))
    keys = ", ".join("%s %s" % pair for pair in MAIN_KEYS)
    return " ".join(parts) + " Keys on your stand: " + keys + "."


# The page in words, then its key in words (see tools/scenegen.py).
SAY = _say()
KEYS = "Press any key to go back to your stand."


def draw(s):
    s.bar(3, 3, 636, 346, BLACK)
    s.bar(3, 3, 636, 32, BLUE)
    art.title(s, "HOW TO PLAY FIZZORA", 9, YELLOW, BLACK, 2)
    y = 40
    for colour, line in TEXT:
        if colour == YELLOW and y > 40:
            y += 4
        s.text(20, y, line, colour)
        y += 12
    # The keys of the main screen, each in a little key cap.
    y += 6
    s.text(20, y + 4, "KEYS:", YELLOW)
    with s.rip_only():
        x = 72
        for key, words in MAIN_KEYS:
            s.box(x, y, x + 13, y + 14, LIGHT_GREY, WHITE)
            s.line(x + 1, y + 14, x + 13, y + 14, DARK_GREY)
            s.line(x + 13, y + 1, x + 13, y + 14, DARK_GREY)
            s.text(x + 3, y + 4, key, BLACK)
            s.text(x + 18, y + 4, words, WHITE)
            x += 18 + 8 * len(words) + 14
    with s.ansi_only():
        # A key cap is smaller than a cell: the keys as the ANSI screens show keys.
        x = 64
        for key, words in MAIN_KEYS:
            s.text(x, y + 4, "[" + key + "]", LIGHT_RED)
            s.text(x + 32, y + 4, words, WHITE)
            x += 32 + 8 * len(words) + 8
    art.footer(s, "Press any key to go back to your stand", "Back to the stand")
    art.frame(s)
    s.finish()
