"""The weather forecast: a board in the sky on which the game writes today's temperature and
chance of rain (in blue, so the board is white), a thermometer and a rain cloud, and what the
weather means for sales."""

import art
from scenegen import (BLACK, BLUE, DARK_GREY, LIGHT_BLUE, LIGHT_CYAN, LIGHT_GREY, LIGHT_RED, RED,
                      WHITE, YELLOW, GREEN)

TEMPERATURE_X, TEMPERATURE_Y = 350, 144
RAIN_X, RAIN_Y = 290, 160


def thermometer(s, x, y0, y1):
    """A thermometer standing from y0 (top) to y1 (bulb centre), reading hot."""
    s.box(x - 6, y0, x + 6, y1, WHITE, DARK_GREY)
    s.oval(x, y1, 12, 10, RED, DARK_GREY)
    s.bar(x - 2, y0 + 16, x + 2, y1, RED)
    for k in range(6):
        yy = y0 + 8 + k * (y1 - y0 - 20) // 5
        s.line(x + 7, yy, x + 12, yy, BLACK)


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("Weather forecast for today. The hotter the day, the more glasses you sell. The higher "
        "the chance of rain, the bigger the risk: if it rains you sell nothing and still pay "
        "for every glass.")
KEYS = "Press any key to make today's fizzora."


def draw(s):
    art.sunny_sky(s, 3, 3, 636, 250)
    art.sun(s, 560, 90, 26)
    art.cloud(s, 470, 124, 120, WHITE, LIGHT_GREY)
    for k in range(5):
        s.line(500 + k * 16, 130, 494 + k * 16, 142, BLUE)
    art.hills(s, 250)
    art.ground(s, 251)
    thermometer(s, 76, 84, 216)

    s.bar(3, 12, 636, 46, BLUE)
    s.line(3, 12, 636, 12, LIGHT_CYAN)
    s.line(3, 46, 636, 46, LIGHT_CYAN)
    art.title(s, "WEATHER FORECAST", 18, YELLOW, BLACK, 3)

    # The board the game writes on: blue values need a white ground.
    art.panel(s, 140, 104, 420, 206, WHITE, BLUE)
    s.rect(143, 107, 417, 203, LIGHT_BLUE)
    s.centred(118, "THE WEATHER TODAY", RED, 1, 140, 420)
    s.text(170, TEMPERATURE_Y, "Temperature (F) .....:", BLACK)
    s.text(170, RAIN_Y, "Chance of rain:", BLACK)
    s.field(TEMPERATURE_X, TEMPERATURE_Y, 8, LIGHT_GREY)
    s.field(RAIN_X, RAIN_Y, 12, LIGHT_GREY)
    s.line(160, 178, 400, 178, LIGHT_GREY)
    s.centred(186, "Hot sells, rain doesn't!", DARK_GREY, 1, 140, 420)

    art.panel(s, 20, 260, 619, 308, BLACK, LIGHT_CYAN)
    s.text(32, 268, "The hotter the day, the more glasses you sell.", WHITE)
    s.text(32, 280, "The higher the chance of rain, the bigger the risk:", WHITE)
    s.text(32, 292, "if it rains you sell nothing and still pay for every glass.", LIGHT_RED)
    art.footer(s, "Press any key to make today's fizzora", "Make fizzora", colour=BLACK)
    art.frame(s)
    s.finish()
