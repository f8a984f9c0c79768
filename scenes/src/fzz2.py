"""A dry day: sunshine, and a queue of thirsty customers at the stand."""

import art
from scenegen import (BLACK, BLUE, BROWN, DARK_GREY, GREEN, LIGHT_CYAN, LIGHT_GREEN, LIGHT_GREY,
                      LIGHT_MAGENTA, LIGHT_RED, MAGENTA, RED, WHITE, YELLOW, CYAN)


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = "A dry day! The sun is out and the thirsty customers are lining up at your stand."
KEYS = "Press any key to see how you did."


def draw(s):
    art.sunny_sky(s, 3, 3, 636, 230)
    art.sun(s, 330, 52, 30)
    art.cloud(s, 470, 64, 80)
    art.cloud(s, 60, 70, 100)
    art.hills(s, 230)
    art.ground(s, 231)
    art.stand(s, 40, 296)
    queue = [(300, RED, BROWN, BLACK), (340, YELLOW, LIGHT_RED, BROWN), (380, MAGENTA, BROWN,
                                                                           DARK_GREY),
             (420, CYAN, LIGHT_RED, BLACK), (460, LIGHT_GREEN, BROWN, BROWN),
             (500, WHITE, LIGHT_RED, BLACK)]
    for k, (x, shirt, skin, hair) in enumerate(queue):
        art.customer(s, x, 296 - (k % 2) * 3, shirt, skin, hair)

    art.panel(s, 250, 100, 620, 164, BLUE, YELLOW)
    art.title(s, "A DRY DAY!", 108, YELLOW, RED, 3, 250, 620)
    s.centred(142, "The sun is out and the thirsty", WHITE, 1, 250, 620)
    s.centred(152, "customers are lining up.", WHITE, 1, 250, 620)
    art.footer(s, "Press any key to see how you did", "See the takings", colour=WHITE)
    art.frame(s)
    s.finish()
