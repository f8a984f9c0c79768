"""The main screen: the stand's books (money, days left and cost per glass, drawn on by the game),
the stand itself, and the seven command keys as words and as buttons."""

import art
from scenegen import (BLACK, BLUE, BROWN, DARK_GREY, GREEN, LIGHT_CYAN, LIGHT_GREEN, LIGHT_GREY,
                      LIGHT_RED, RED, WHITE, YELLOW, CYAN)

# Where the game writes the values (each after one blank) and how long they may run.
MONEY_Y, DAYS_Y, COST_Y = 72, 88, 104


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("Your stand today. Each day: read the forecast, make glasses of fizzora, set your "
        "price. Hot, dry days sell the most; rain sells nothing at all. Finish with the most "
        "money to win a place on the top ten.")
KEYS = "Keys: N next day, H help, S high score, T top ten, L league, R redraw, Q quit."


def draw(s):
    s.bar(3, 3, 636, 346, BLACK)
    # The stand on the right, in its own window.
    art.sunny_sky(s, 392, 12, 627, 200)
    art.sun(s, 420, 40, 16, rays=False)
    art.cloud(s, 540, 56, 70)
    art.hills(s, 180, 392, 627)
    art.ground(s, 181, 232, 392, 627)
    art.stand(s, 420, 222, w=180, k=0.8)
    s.rect(390, 10, 629, 234, LIGHT_CYAN)

    art.title(s, "FIZZORA!", 12, YELLOW, RED, 3, 12, 376)
    # The books: labels end where the game's values begin.
    art.panel(s, 12, 46, 372, 124, BLUE, LIGHT_CYAN)
    s.text(20, 52, "YOUR STAND TODAY", LIGHT_CYAN)
    s.right(120, MONEY_Y, "Money:", WHITE)
    s.right(160, DAYS_Y, "Days left:", WHITE)
    s.right(210, COST_Y, "Cost per glass:", WHITE)
    s.field(120, MONEY_Y, 17, BLUE)
    s.field(160, DAYS_Y, 10, BLUE)
    s.field(210, COST_Y, 17, BLUE)

    s.text(16, 140, "Each day: read the forecast, make", LIGHT_GREY)
    s.text(16, 152, "glasses of fizzora, set your price.", LIGHT_GREY)
    s.text(16, 170, "Hot, dry days sell the most.", LIGHT_GREEN)
    s.text(16, 182, "Rain sells nothing at all.", LIGHT_RED)
    s.text(16, 200, "Finish with the most money to win", YELLOW)
    s.text(16, 212, "a place on the top ten.", YELLOW)

    # Commands.
    s.line(12, 240, 627, 240, LIGHT_CYAN)
    s.text(16, 244, "COMMANDS", LIGHT_CYAN)
    s.button_style()
    buttons = [("N", "N  Next day"), ("H", "H  Help"), ("S", "S  High score"),
               ("T", "T  Top ten"), ("L", "L  League"), ("R", "R  Redraw"), ("Q", "Q  Quit")]
    for k, (key, label) in enumerate(buttons):
        col, row = k % 4, k // 4
        x0 = 20 + col * 152
        y0 = 262 + row * 22
        s.key_button(x0, y0, x0 + 140, y0 + 16, key, label)
    # Above y 336: some terminals keep a status line over the bottom rows.
    s.text(16, 312, "Press a key: N next day, H help, S high score, T top ten,", WHITE)
    s.text(16, 324, "L league, R redraw screen, Q quit and record your score.", WHITE)
    art.frame(s)
    s.finish()
