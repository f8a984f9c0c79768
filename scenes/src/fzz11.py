"""Supply prices up by 3 cents a glass."""

import price_rise


def draw(s):
    price_rise.draw(s, 3)
