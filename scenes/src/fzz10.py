"""Supply prices up by 2 cents a glass."""

import price_rise

SAY, KEYS = price_rise.words(2)


def draw(s):
    price_rise.draw(s, 2)
