// What may a caller's name contain: the one rule every shared file and every other screen uses.
#include "dropfile/caller_info.h"

#include <gtest/gtest.h>

namespace fizzora {
namespace {

TEST(ShownNameTest, ControlBytesBecomeBlanksAndEndBlanksGo) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"an ordinary name", "BOB SMITH", "BOB SMITH"},
      {"terminal commands lose their ESC and BEL", "Bob\x1b[2J\x1b]0;OWNED\x07",
       "Bob [2J ]0;OWNED"},
      {"a DOS end-of-file mark", "Bob\x1aSmith", "Bob Smith"},
      {"DEL", "Bob\x7f", "Bob"},
      {"line ends and tabs", "Bob\r\nSmith\tJr", "Bob  Smith Jr"},
      {"NUL inside the name", std::string("Bo\0b", 4), "Bo b"},
      {"CP437 letters stay", "J\x81rgen \x9b", "J\x81rgen \x9b"},
      {"blanks at both ends", "  Bob  ", "Bob"},
      {"nothing but control bytes is no name", "\x1b\x07\x1a", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.shown, ShownName(c.name));
  }
}

}  // namespace
}  // namespace fizzora
