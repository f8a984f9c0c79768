"""Out of money: the stand is shut with an empty cash box, and the caller goes back to the BBS.
Such a run counts for nothing on the score boards, and the scene says so."""

import art
from scenegen import (BLACK, BLUE, BROWN, DARK_GREY, GREEN, LIGHT_CYAN, LIGHT_GREY, LIGHT_RED,
                      RED, WHITE, YELLOW, CYAN)


# The picture in words, then its keys in words (see tools/scenegen.py).
SAY = ("Out of money! You can't pay for another glass, so your stand has closed. A run that "
         "runs dry is not put on the score boards. Better luck next time!")
KEYS = "Press any key to return to the BBS."


def draw(s):
    art.grey_sky(s, 3, 3, 636, 220)
    art.hills(s, 220, colour=DARK_GREY)
    art.ground(s, 221, colour=GREEN, tufts=CYAN)
    art.stand(s, 30, 300, open_=False)
    art.cash_box(s, 400, 290, empty=True)
    s.shadowed(444, 160, "$.00", YELLOW, BLACK, 2)

    art.panel(s, 262, 40, 620, 150, BLACK, LIGHT_RED)
    art.title(s, "OUT OF MONEY!", 50, LIGHT_RED, RED, 3, 262, 620)
    s.centred(84, "You can't pay for another glass,", WHITE, 1, 262, 620)
    s.centred(96, "so your stand has closed.", WHITE, 1, 262, 620)
    s.centred(114, "A run that runs dry is not put", LIGHT_GREY, 1, 262, 620)
    s.centred(126, "on the score boards.", LIGHT_GREY, 1, 262, 620)
    s.centred(138, "Better luck next time!", YELLOW, 1, 262, 620)
    art.footer(s, "Press any key to return to the BBS", "Return to the BBS")
    art.frame(s)
    s.finish()
