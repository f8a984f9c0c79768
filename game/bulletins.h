// The RIPscrip pictures of the top-ten list: fzzbull.rip, rewritten at the end of every recorded
// run and left for the BBS to show, and fzzbullt.rip, the preview a player looks at during a
// run. Both are 20 lines with CR LF: a fixed nine-line head (title, frame, place numbers, the
// high-score captions and a "Click!" button), one line per place holding the 25-character name
// followed at once by the score, and a last line with the high-score date that ends the stream.
// Every coordinate is fixed; only the values change. Names and dates go through RipText so that
// nothing a caller types can end a text command and start one of its own.
#ifndef FIZZORA_GAME_BULLETINS_H_
#define FIZZORA_GAME_BULLETINS_H_

#include <string>

#include "game/game_store.h"
#include "game/top_ten.h"

namespace fizzora {

// The whole picture from slots 1 to 10 and the high score as it stands.
std::string RipBulletinText(const TopTen& slots, const HighScores& high);

// The ANSI twin of a RIP bulletin the door writes (the top ten, the league table), for the
// board's callers without RIP: its texts at the same places and in the same colours, on an
// 80 x 24 screen that starts cleared and ends with the colours reset. Its mouse button is
// the RIP picture's alone, so the prompt that names it ends at the key.
std::string AnsiBulletinText(const std::string& ripBulletin);

// The twin's file name: "fzzbull.rip" gives "fzzbull.ans".
std::string AnsiTwinName(const std::string& ripName);

}  // namespace fizzora

#endif  // FIZZORA_GAME_BULLETINS_H_
