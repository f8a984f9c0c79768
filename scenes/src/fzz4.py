"""The glasses question: how many glasses to make today. The game writes the most the caller can
make (in light cyan) after "Most you can make:"; the caller types a number from 0 up to it."""

import art
from scenegen import (BLACK, BLUE, BROWN, DARK_GREY, LIGHT_CYAN, LIGHT_GREY, LIGHT_RED, WHITE,
                      YELLOW, LIGHT_GREEN, RED)

MOST_X, MOST_Y = 230, 112


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("How many glasses will you make today? Your money and today's cost per glass set the "
        "most you can make. Every glass you make costs you, sold or not: make fewer when rain "
        "looks likely.")
KEYS = "Type how many glasses to make, from 0 up to the most, and press Enter."


def draw(s):
    art.question_background(s)
    art.title(s, "HOW MANY GLASSES?", 34, YELLOW, RED, 3)

    art.panel(s, 40, 92, 420, 132, BLUE, LIGHT_CYAN)
    s.right(MOST_X, MOST_Y, "Most you can make:", WHITE)
    s.text(300, MOST_Y, "glasses", WHITE)
    s.field(MOST_X, MOST_Y, 9, BLUE)
    s.text(56, 98, "TODAY", LIGHT_CYAN)

    s.text(40, 148, "Your money and today's cost per glass set the most", WHITE)
    s.text(40, 160, "you can make: the number shown above.", WHITE)
    s.text(40, 180, "Type how many glasses to make, from 0 up to that", YELLOW)
    s.text(40, 192, "number, and press Enter.", YELLOW)
    s.text(40, 212, "Every glass you make costs you, sold or not.", LIGHT_RED)
    s.text(40, 224, "Make fewer when rain looks likely.", LIGHT_RED)

    # A tray of glasses and the pitcher on a table.
    s.box(440, 220, 620, 230, BROWN, BLACK)
    s.bar(452, 231, 460, 300, BROWN)
    s.bar(600, 231, 608, 300, BROWN)
    art.pitcher(s, 456, 219, 48)
    for k in range(4):
        art.glass(s, 512 + k * 26, 219, 30)
    s.line(20, 304, 619, 304, LIGHT_CYAN)
    s.text(24, 318, "Example: type 25 and press Enter to make 25 glasses.", LIGHT_GREY)
    art.frame(s)
    art.answer_slot(s, 5)  # the game reads up to 5 digits
    s.finish()
