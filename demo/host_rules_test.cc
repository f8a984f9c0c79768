// What a caller may send the demo host: names, web paths, and the telnet layer in between.
#include "demo/host_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace fizzora::demo {
namespace {

namespace fs = std::filesystem;

// Covers the length bound before and after trimming and bytes outside 32..126, each case with its
// expected name or nullopt.
TEST(AcceptedNameTest, KeepsPrintableNamesAndRefusesTheRest) {
  const struct {
    std::string typed;
    std::optional<std::string> name;
  } cases[] = {
      {"Jane Roe", "Jane Roe"},
      {"  Jane Roe  ", "Jane Roe"},  // trimmed at both ends
      {"J", "J"},
      {std::string(25, 'x'), std::string(25, 'x')},                // the longest name
      {"  " + std::string(25, 'x') + "  ", std::string(25, 'x')},  // blanks do not count
      {std::string(26, 'x'), std::nullopt},
      {"", std::nullopt},
      {"     ", std::nullopt},
      {"Bob\x1b[2J", std::nullopt},  // ESC would reach other screens
      {"Bob\r\nX", std::nullopt},    // a second drop-file line
      {std::string("Bob\0", 4), std::nullopt},
      {"Bob\x7f", std::nullopt},
      {"Zo\xc3\xab", std::nullopt},  // not CP437 as it stands
      {"Bob\xff", std::nullopt},
      {"~!@#$%^&*()_+{}|:\"<>?", "~!@#$%^&*()_+{}|:\"<>?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AcceptedName(c.typed), c.name) << "typed: " << c.typed;
  }
}

// Each target is searched for "name". A key without a value gives "", while a missing key or a
// broken escape gives nullopt.
TEST(QueryValueTest, DecodesPercentEscapesAndRefusesBrokenOnes) {
  const struct {
    std::string target;
    std::optional<std::string> value;
  } cases[] = {
      {"/ws?name=Jane", "Jane"},
      {"/ws?name=Jane%20Roe", "Jane Roe"},
      {"/ws?x=1&name=A%26B&y=2", "A&B"},
      {"/ws?name=", ""},
      {"/ws?name", ""},
      {"/ws?name=%0d%0A", "\r\n"},  // decoded here, refused by the name rule
      {"/ws?names=Jane", std::nullopt},
      {"/ws", std::nullopt},
      {"/ws?name=50%", std::nullopt},
      {"/ws?name=%4", std::nullopt},
      {"/ws?name=%zz", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryValue(c.target, "name"), c.value) << c.target;
  }
}

// Builds a temporary tree. top_ holds secret.js and the page folder root_ = top_/web, which holds
// servable files, a .txt of an unserved type, a hidden file and a .git folder.
class FindWebFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fizzora-web-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then names the folder it created.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
    root_ = top_ / "web";
    fs::create_directories(root_ / "js");
    fs::create_directories(root_ / ".git");
    for (const char* name : {"index.html", "js/page.mjs", "style.css", "font.png", "notes.txt",
                             ".git/config.js", ".hidden.js"}) {
      std::ofstream(root_ / name) << "x";
    }
    std::ofstream(top_ / "secret.js") << "x";  // beside the page's folder, not in it
  }
  // Removes the whole tree, the page folder and the outside file alike.
  void TearDown() override { fs::remove_all(top_); }

  fs::path top_, root_;
};

// Each target is either served with its type or refused. The refused ones try each way out of
// root_ that the path checks guard against: dot segments, percent-escapes, hidden names, empty
// segments and a backslash.
TEST_F(FindWebFileTest, ServesThePageAndNothingOutsideIt) {
  const struct {
    const char* target;
    const char* file;  // relative to the page's folder; nullptr: refused
    const char* type;
  } cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/index.html", "index.html", "text/html; charset=utf-8"},
      {"/?name=x", "index.html", "text/html; charset=utf-8"},
      {"/js/page.mjs", "js/page.mjs", "text/javascript; charset=utf-8"},
      {"/style.css", "style.css", "text/css; charset=utf-8"},
      {"/font.png", "font.png", "image/png"},
      {"/notes.txt", nullptr, nullptr},  // not a kind of file the page is made of
      {"/missing.js", nullptr, nullptr},
      {"/js", nullptr, nullptr},  // a folder
      {"/../secret.js", nullptr, nullptr},
      {"/js/../../secret.js", nullptr, nullptr},
      {"/%2e%2e/secret.js", nullptr, nullptr},
      {"/.hidden.js", nullptr, nullptr},
      {"/.git/config.js", nullptr, nullptr},
      {"//secret.js", nullptr, nullptr},
      {"/js//page.mjs", nullptr, nullptr},
      {"/js\\page.mjs", nullptr, nullptr},
      {"index.html", nullptr, nullptr},  // not an origin-form target
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto found = FindWebFile(root_, c.target);
    if (c.file == nullptr) {
      // The message is built only when the expectation fails, which is when found holds a value,
      // so found->path is safe to read there.
      EXPECT_FALSE(found) << c.target << " served " << found->path;
      continue;
    }
    ASSERT_TRUE(found) << c.target;
    // Compares with root_ / file, the same join FindWebFile makes.
    EXPECT_EQ(found->path, root_ / c.file) << c.target;
    EXPECT_EQ(found->contentType, c.type) << c.target;
  }
}

// Feeds each input in two parts at every split point, so a command cut anywhere must still be read
// across the two Feed calls.
TEST(TelnetDecoderTest, UndoesTheDoorsTelnetLayerAcrossReads) {
  const struct {
    const char* what;
    std::string sent;
    std::string shown;
  } cases[] = {
      {"plain bytes, CR LF kept", "ab\r\ncd", "ab\r\ncd"},
      {"doubled 0xFF",
       "a\xff\xff"
       "b",
       "a\xff"
       "b"},
      {"negotiation dropped",
       "a\xff\xfb\x01"
       "b\xff\xfd\x03"
       "c",
       "abc"},
      {"two-byte command dropped",
       "a\xff\xf1"
       "b",
       "ab"},
      {"subnegotiation dropped",
       "a\xff\xfa\x18\x01\xff\xff\xff\xf0"
       "b",
       "ab"},
  };
  for (const auto& c : cases) {
    // Every split point: a read may end anywhere inside a command.
    for (size_t split = 0; split <= c.sent.size(); ++split) {
      // A fresh decoder for each split, so no state carries over from an earlier run.
      TelnetDecoder decoder;
      std::string out;
      decoder.Feed(std::string_view(c.sent).substr(0, split), out);
      decoder.Feed(std::string_view(c.sent).substr(split), out);
      EXPECT_EQ(out, c.shown) << c.what << ", split at " << split;
    }
  }
}

TEST(OwnHostTest, TakesOnlyTheListeningAddressesNames) {
  const struct {
    const char* header;
    int port;
    bool host;    // as a Host header
    bool origin;  // as "http://" + header in an Origin header
  } cases[] = {
      {"127.0.0.1:8080", 8080, true, true},
      {"localhost:8080", 8080, true, true},
      {"LocalHost:8080", 8080, true, true},
      {"[::1]:8080", 8080, true, true},
      {"127.0.0.1", 80, true, true},  // the browser leaves port 80 out
      {"127.0.0.1", 8080, false, false},
      {"127.0.0.1:8081", 8080, false, false},
      {"127.0.0.1:80800", 8080, false, false},
      {"rebound.example:8080", 8080, false, false},  // another site's name resolving here
      {"localhost.rebound.example:8080", 8080, false, false},
      {"127.0.0.1:8080.rebound.example", 8080, false, false},
      {"", 8080, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOwnHost(c.header, c.port), c.host) << c.header;
    EXPECT_EQ(IsOwnOrigin(std::string("http://") + c.header, c.port), c.origin) << c.header;
  }
  // Origins with another scheme, the literal "null" or no scheme at all are refused.
  EXPECT_FALSE(IsOwnOrigin("https://127.0.0.1:8080", 8080));
  EXPECT_FALSE(IsOwnOrigin("null", 8080));
  EXPECT_FALSE(IsOwnOrigin("127.0.0.1:8080", 8080));
}

// Parses board arguments first, then classifies numeric addresses, including both edges of
// 172.16/12 and IPv4 carried in IPv6.
TEST(BoardAddressTest, ParsesHostAndPortAndKnowsPrivateAddresses) {
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {"127.0.0.1:8888", "127.0.0.1", 8888},
      {"bbs.lan:23", "bbs.lan", 23},
      {"[::1]:2323", "::1", 2323},
      {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {":23", nullptr, 0},
      {"127.0.0.1:0", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:23x", nullptr, 0},
      {"::1:23", nullptr, 0},  // IPv6 needs its brackets
      {"[::1]23", nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto board = ParseBoardAddress(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(board) << c.text;
      continue;
    }
    ASSERT_TRUE(board) << c.text;
    EXPECT_EQ(board->host, c.host);
    EXPECT_EQ(board->port, c.port);
  }
  // A host name such as "bbs.example" is not numeric and counts as not near, as does "".
  const struct {
    const char* address;
    bool near;
  } addresses[] = {
      {"127.0.0.1", true},
      {"127.8.9.10", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.0.1", false},
      {"192.168.1.10", true},
      {"192.169.1.10", false},
      {"8.8.8.8", false},
      {"::1", true},
      {"fd12:3456::1", true},
      {"2001:db8::1", false},
      {"::ffff:10.0.0.1", true},
      {"::ffff:8.8.8.8", false},
      {"bbs.example", false},
      {"", false},
  };
  for (const auto& a : addresses) {
    EXPECT_EQ(IsLoopbackOrPrivate(a.address), a.near) << a.address;
  }
}

TEST(SharedFolderProblemTest, RefusesFoldersOthersMayWrite) {
  char pattern[] = "/tmp/fizzora-dir-XXXXXX";
  // mkdtemp makes a folder of the user's with mode 0700, so the folders made inside it decide each
  // case.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path top = pattern;
  fs::create_directories(top / "mine");
  fs::create_directories(top / "open");
  fs::create_directories(top / "sticky");
  fs::create_directories(top / "group");
  // chmod after creation so the umask does not decide the modes.
  chmod((top / "mine").c_str(), 0755);
  chmod((top / "open").c_str(), 0777);
  chmod((top / "sticky").c_str(), 01777);
  chmod((top / "group").c_str(), 0775);
  // The link resolves to "open", so it must be refused the same way.
  fs::create_symlink(top / "open", top / "link-to-open");
  const struct {
    const char* dir;
    bool refused;
  } cases[] = {
      {"mine", false},
      {"mine/new/deeper", false},  // made later, inside a folder of ours
      {"open", true},
      {"open/door", true},  // others could rename it away and put a link in its place
      {"sticky", true},     // others could plant names in the door directory itself
      {"sticky/door", false},
      {"group", true},
      {"link-to-open", true},
  };
  for (const auto& c : cases) {
    // has_value() alone is the refusal; the message text is checked once below.
    EXPECT_EQ(SharedFolderProblem(top / c.dir).has_value(), c.refused) << c.dir;
  }
  EXPECT_NE(SharedFolderProblem(top / "open")->find("may be written by other users"),
            std::string::npos);
  fs::remove_all(top);
}

// Feeds each case's chunks in order to a fresh buffer. Resets at line starts, after ANSI cursor
// moves, split across reads, continued or NUL-padded must cut the picture; escaped ones and
// look-alikes in text must not.
TEST(ReplayBufferTest, KeepsWhatCameSinceTheLastResetOnARipLine) {
  const struct {
    const char* what;
    std::vector<std::string> sent;
    std::string kept;
  } cases[] = {
      {"no reset yet", {"Hello\r\n", "!|c0F"}, "Hello\r\n!|c0F"},
      {"from the reset's line",
       {"old\r\n!|c01\r\n", "\x1b[1;1H!|*|c0F\r\n", "new"},
       "\x1b[1;1H!|*|c0F\r\nnew"},
      {"the last of two", {"!|*one\r\n!|*two\r\n"}, "!|*two\r\n"},
      {"split between reads", {"old\r\n!|", "*new"}, "!|*new"},
      {"split inside the mark", {"old\r\n!|a|", "*"}, "!|a|*"},
      {"text is no reset", {"old\r\nName: a|*b\r\n"}, "old\r\nName: a|*b\r\n"},
      {"an escaped bar in RIP text", {"old\r\n!|@0000Jo\\|*e\r\n"}, "old\r\n!|@0000Jo\\|*e\r\n"},
      {"a bar after an escaped backslash", {"old\r\n!|@0000a\\\\|*\r\n"}, "!|@0000a\\\\|*\r\n"},
      {"\"!|\" in the middle of a line is text", {"old\r\nJo !|*e\r\n"}, "old\r\nJo !|*e\r\n"},
      {"column 1 by ANSI", {"old\r\nName\x1b[5;1H!|*x"}, "Name\x1b[5;1H!|*x"},
      {"another column by ANSI", {"old\r\n\x1b[5;9H!|*x"}, "old\r\n\x1b[5;9H!|*x"},
      {"a board's text on a cleared screen", {"old\r\n\x1b[2J!|*x"}, "\x1b[2J!|*x"},
      {"a continued RIP line", {"old\r\n!|c01\\\r\n|*x"}, "!|c01\\\r\n|*x"},
      {"an ended RIP line does not go on", {"old\r\n!|c01\r\n|*x"}, "old\r\n!|c01\r\n|*x"},
      {"NUL padding inside the mark", {std::string("old\r\n!|\0*x", 10)}, std::string("!|\0*x", 5)},
      {"a level-1 command is no reset", {"old\r\n!|1*\r\n"}, "old\r\n!|1*\r\n"},
  };
  for (const auto& c : cases) {
    ReplayBuffer replay;
    for (const auto& chunk : c.sent) replay.Add(chunk);
    EXPECT_EQ(replay.Picture(), c.kept) << c.what;
  }
  // Past the bound it starts over, and a reset that fits is kept.
  ReplayBuffer replay;
  // Exactly kMaxReplay bytes is within the bound and is kept whole.
  replay.Add(std::string(ReplayBuffer::kMaxReplay, 'x'));
  EXPECT_EQ(replay.Picture().size(), ReplayBuffer::kMaxReplay);
  // One byte more passes the bound with no reset in sight, so everything is dropped.
  replay.Add("y");
  EXPECT_EQ(replay.Picture(), "");
  replay.Add(std::string(ReplayBuffer::kMaxReplay - 10, 'x'));
  // The total would pass the bound, but the reset in this chunk first erases what came before its
  // line, leaving only "!|*fits".
  replay.Add(std::string(20, 'x') + "\r\n!|*fits");
  EXPECT_EQ(replay.Picture(), "!|*fits");
}

// Wrong lengths, one byte short or long, must fail, and so must a difference at the first byte or
// at the last byte.
TEST(SameTokenTest, MatchesOnlyTheWholeToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(SameToken(token, token));
  for (const std::string& sent : std::vector<std::string>{
           "", "0123456789abcdef0123456789abcde", token + "0", "1123456789abcdef0123456789abcdef",
           "0123456789abcdef0123456789abcdee"}) {
    EXPECT_FALSE(SameToken(sent, token)) << sent;
  }
}

// Runs every case with terminal types ANSI then RIPSCRIP at every split point, checking data and
// replies separately.
TEST(TelnetClientTest, AnswersTheBoardsOptionsOnceAndPassesItsData) {
  const std::string iac = "\xff";
  const auto cmd = [&](int verb, int option) {
    return iac + static_cast<char>(verb) + static_cast<char>(option);
  };
  const int will = 251, wont = 252, doo = 253, dont = 254;
  // The window-size report: SB 31, then 0 and 80 for columns, 0 and 25 for rows, then IAC SE.
  const std::string naws = iac + "\xfa\x1f" + std::string("\0\x50\0\x19", 4) + iac + "\xf0";
  const std::string sendType = iac + "\xfa\x18\x01" + iac + "\xf0";
  // A terminal-type IS answer: SB 24, a 0 byte, the name, then IAC SE.
  const auto isType = [&](const std::string& name) {
    return iac + "\xfa\x18" + std::string(1, '\0') + name + iac + "\xf0";
  };
  const struct {
    const char* what;
    std::string received;
    std::string data;
    std::string replies;
  } cases[] = {
      {"plain data", "Login: ", "Login: ", ""},
      {"doubled 0xFF",
       "a\xff\xff"
       "b",
       "a\xff"
       "b",
       ""},
      {"CR NUL is CR, CR LF stays", std::string("a\r\0b\r\nc", 7), "a\rb\r\nc", ""},
      {"binary, go-ahead and echo accepted",
       cmd(doo, 0) + cmd(will, 0) + cmd(doo, 3) + cmd(will, 3) + cmd(will, 1), "",
       cmd(will, 0) + cmd(doo, 0) + cmd(will, 3) + cmd(doo, 3) + cmd(doo, 1)},
      {"asked twice, answered once", cmd(will, 1) + cmd(will, 1), "", cmd(doo, 1)},
      {"window size sent with its acceptance", cmd(doo, 31), "", cmd(will, 31) + naws},
      {"terminal types in turn, the last repeated", cmd(doo, 24) + sendType + sendType + sendType,
       "", cmd(will, 24) + isType("ANSI") + isType("RIPSCRIP") + isType("RIPSCRIP")},
      {"no terminal type before it is agreed", sendType, "", ""},
      {"other options refused", cmd(doo, 39) + cmd(will, 34), "", cmd(wont, 39) + cmd(dont, 34)},
      {"switched off, answered once", cmd(will, 1) + cmd(wont, 1) + cmd(wont, 1), "",
       cmd(doo, 1) + cmd(dont, 1)},
      {"refusing what is off is not answered", cmd(dont, 0) + cmd(wont, 0), "", ""},
      {"other commands dropped", "a" + iac + "\xf9" + "b" + iac + "\xf1", "ab", ""},
      {"overlong subnegotiation ignored",
       iac + "\xfa\x18" + std::string(500, 'x') + iac + "\xf0" + "ok", "ok", ""},
  };
  for (const auto& c : cases) {
    for (size_t split = 0; split <= c.received.size(); ++split) {
      // A new client for each split, so agreed options never carry from one run to the next.
      TelnetClient client({"ANSI", "RIPSCRIP"});
      std::string data, replies;
      client.Feed(std::string_view(c.received).substr(0, split), data, replies);
      client.Feed(std::string_view(c.received).substr(split), data, replies);
      EXPECT_EQ(data, c.data) << c.what << ", split at " << split;
      EXPECT_EQ(replies, c.replies) << c.what << ", split at " << split;
    }
  }
}

TEST(TelnetClientTest, EscapesKeysForTheBoard) {
  TelnetClient client({"ANSI"});
  // Before binary is agreed, 0xFF is doubled and CR is followed by NUL.
  EXPECT_EQ(client.EscapeKeys("a\xff\r"), std::string("a\xff\xff\r\0", 5));
  std::string data, replies;
  client.Feed(std::string("\xff\xfd\x00", 3), data, replies);  // binary: a CR is a CR
  // Once DO BINARY has been received and agreed, a CR goes alone.
  EXPECT_EQ(client.EscapeKeys("a\r"), "a\r");
}

}  // namespace
}  // namespace fizzora::demo
