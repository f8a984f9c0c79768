"""Supply prices up by 3 cents a glass."""

import price_rise

SAY, KEYS = price_rise.words(3)


def draw(s):
    price_rise.draw(s, 3)
