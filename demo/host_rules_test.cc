// What a caller may send the demo host: names, web paths, and the telnet layer in between.
#include "demo/host_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace fizzora::demo {
namespace {

namespace fs = std::filesystem;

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

class FindWebFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fizzora-web-XXXXXX";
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
  void TearDown() override { fs::remove_all(top_); }

  fs::path top_, root_;
};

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
      EXPECT_FALSE(found) << c.target << " served " << found->path;
      continue;
    }
    ASSERT_TRUE(found) << c.target;
    EXPECT_EQ(found->path, root_ / c.file) << c.target;
    EXPECT_EQ(found->contentType, c.type) << c.target;
  }
}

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
      TelnetDecoder decoder;
      std::string out;
      decoder.Feed(std::string_view(c.sent).substr(0, split), out);
      decoder.Feed(std::string_view(c.sent).substr(split), out);
      EXPECT_EQ(out, c.shown) << c.what << ", split at " << split;
    }
  }
}

}  // namespace
}  // namespace fizzora::demo
