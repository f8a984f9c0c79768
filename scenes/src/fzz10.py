"""Supply prices up by 2 cents a glass."""

import price_rise


def draw(s):
    price_rise.draw(s, 2)
