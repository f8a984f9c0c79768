"""Out of plays: night has fallen on the closed stand; the caller has used today's plays and goes
back to the BBS."""

import art
from scenegen import (BLACK, BLUE, BROWN, DARK_GREY, GREEN, LIGHT_CYAN, LIGHT_GREY, WHITE, YELLOW,
                      CYAN, LIGHT_BLUE)


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("That's all for today. You have used all your plays for today; the stand opens again "
         "tomorrow - see you then!")
KEYS = "Press any key to return to the BBS."


def draw(s):
    art.night_sky(s, 3, 3, 636, 230)
    art.stars(s, [(40 + (k * 97) % 590, 8 + (k * 53) % 200) for k in range(40)])
    s.oval(560, 60, 28, 22, YELLOW)
    s.oval(548, 54, 24, 20, BLUE, BLUE)
    art.hills(s, 230, colour=BLUE)
    art.ground(s, 231, colour=GREEN, tufts=CYAN, pattern=9)
    art.stand(s, 40, 300, open_=False)

    art.panel(s, 290, 96, 620, 206, BLUE, LIGHT_CYAN)
    art.title(s, "THAT'S ALL", 104, YELLOW, BLACK, 3, 290, 620)
    art.title(s, "FOR TODAY", 132, YELLOW, BLACK, 2, 290, 620)
    s.centred(158, "You have used all your plays", WHITE, 1, 290, 620)
    s.centred(170, "for today. The stand opens", WHITE, 1, 290, 620)
    s.centred(182, "again tomorrow - see you then!", WHITE, 1, 290, 620)
    art.footer(s, "Press any key to return to the BBS", "Return to the BBS")
    art.frame(s)
    s.finish()
