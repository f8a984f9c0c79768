"""Supply prices up by 4 cents a glass."""

import price_rise


def draw(s):
    price_rise.draw(s, 4)
