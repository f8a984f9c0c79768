"""Supply prices up by 4 cents a glass."""

import price_rise

SAY, KEYS = price_rise.words(4)


def draw(s):
    price_rise.draw(s, 4)
