/*
 * Checks what callers and boards send the demo host, using plain functions and small state
 * machines with no sockets. Names, query values and web paths are checked as strings. Host and
 * Origin headers are compared with the loopback names. Board addresses are parsed and then
 * classified with inet_pton. The folder check walks from the door directory up to the root with
 * stat. TelnetDecoder, TelnetClient and ReplayBuffer keep their parsing state in members between
 * Feed or Add calls, so a command or RIP reset split across reads is read the same as one that
 * arrives whole.
 */
#include "demo/host_rules.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

namespace fizzora::demo {

namespace fs = std::filesystem;

// Accepts 32..126, space through tilde. DEL, every control byte and every byte with the high bit
// set fall outside, so a UTF-8 letter is refused.
bool IsNameCharacter(unsigned char c) { return c >= 32 && c < 127; }

std::optional<std::string> AcceptedName(std::string_view typed) {
  // Only spaces are trimmed, not tabs, so a tab at either end stays in the name and then fails
  // IsNameCharacter. Empty or all-space input has no first non-space and yields nullopt.
  const size_t first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  // A non-space exists here, so find_last_not_of cannot be npos. For "  Jo  ", first is 2 and last
  // is 3, giving "Jo". The length limit applies after trimming, so padding does not count against
  // it.
  const std::string_view name = typed.substr(first, typed.find_last_not_of(' ') - first + 1);
  if (name.size() > kMaxNameLength) return std::nullopt;
  for (unsigned char c : name) {
    if (!IsNameCharacter(c)) return std::nullopt;
  }
  return std::string(name);
}

namespace {

// Gives the value of one hex digit in either case. Any other byte gives -1, which makes
// PercentDecoded refuse the escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies bytes through and turns each "%XY" into the byte 16*X+Y; a "+" is not turned into a
// space.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The two digits must lie inside the text. For "50%" (size 3, i=2) and "%4" (size 2, i=0) this
    // test holds, so the value is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2e" gives 2*16+14 = 46, a ".". Any byte can come out, CR, LF and NUL included, so callers
    // apply their own rules afterwards.
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's ++i then moves past the escape.
    i += 2;
  }
  return out;
}

// Lower-case extension -> Content-Type of every kind of file the page is made of.
std::optional<std::string> ContentTypeOf(const fs::path& file) {
  // Extensions are compared exactly, so ".HTML" or a file without an extension gives nullopt and
  // FindWebFile refuses it.
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  return std::nullopt;
}

// No "%", backslash or ":" passes, so a percent-escape or backslash is refused before any segment
// is looked at.
bool IsPathCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '/';
}

}  // namespace

std::optional<std::string> QueryValue(std::string_view target, std::string_view key) {
  // Only the text after the first "?" is searched; a target without one has no query.
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    // substr with npos takes the rest, so the last pair is handled like the others.
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    // The whole key before "=" must match, so "names" does not match "name". The first matching
    // pair wins even if the key repeats.
    if (pair.substr(0, eq) == key) {
      // A key without "=" ("/ws?name") yields an empty value rather than nullopt.
      return PercentDecoded(eq == std::string_view::npos ? std::string_view()
                                                         : pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    // Drops the pair and its "&". For "x=1&name=A%26B" the next pair starts at "name".
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<WebFile> FindWebFile(const fs::path& root, std::string_view target) {
  // The query is cut off first, so "/?name=x" serves the index. An empty target or one not
  // starting with "/" is refused.
  std::string_view path = target.substr(0, target.find('?'));
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path == "/") path = "/index.html";
  // The path is relative to root from here on, so joining it with root cannot yield an absolute
  // path that replaces root.
  path.remove_prefix(1);
  for (char c : path) {
    if (!IsPathCharacter(c)) return std::nullopt;
  }
  // Every segment must be a plain name: this also rules out "..", "." and empty segments.
  for (size_t start = 0; start <= path.size();) {
    // A segment ends at the next slash or at the end. slash == start means an empty segment, which
    // catches "//", a trailing "/" and the extra slash of "//x". A leading "." covers "..", "."
    // and hidden names in one test.
    const size_t slash = std::min(path.find('/', start), path.size());
    if (slash == start || path[start] == '.') return std::nullopt;
    start = slash + 1;
  }
  WebFile file{root / fs::path(path), ""};
  auto type = ContentTypeOf(file.path);
  if (!type) return std::nullopt;
  file.contentType = *type;
  std::error_code ec;
  // Errors go into ec. A missing file, a folder such as "/js" or an unreadable path all come back
  // as nullopt, never as an exception.
  if (!fs::is_regular_file(file.path, ec)) return std::nullopt;
  return file;
}

// Runs each byte through a state machine whose state stays in state_ across calls. Only data bytes
// are appended to out, which is never cleared.
void TelnetDecoder::Feed(std::string_view received, std::string& out) {
  constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
  for (unsigned char c : received) {
    switch (state_) {
      // Any byte but IAC is data, CR and LF included, so line ends pass through unchanged.
      case State::kData:
        if (c == kIac)
          state_ = State::kCommand;
        else
          out += static_cast<char>(c);
        break;
      case State::kCommand:
        // IAC IAC stands for one literal 0xFF in the data.
        if (c == kIac) {
          out += static_cast<char>(c);
          state_ = State::kData;
        } else if (c >= kWill && c <= kDont) {
          state_ = State::kOption;
        } else if (c == kSb) {
          state_ = State::kSubnegotiation;
        } else {
          // Any other command byte, such as go-ahead, ends a two-byte command and is dropped.
          state_ = State::kData;
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        // Everything up to IAC SE is dropped. An IAC IAC inside goes to kSubnegotiationCommand and
        // back, so a doubled 0xFF does not end it.
        if (c == kIac) state_ = State::kSubnegotiationCommand;
        break;
      case State::kSubnegotiationCommand:
        state_ = c == kSe ? State::kData : State::kSubnegotiation;
        break;
    }
  }
}

namespace {

const char* const kOwnNames[] = {"127.0.0.1", "localhost", "[::1]"};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The length is checked first so std::equal never reads past b. tolower gets unsigned char so
  // bytes above 127 stay defined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool IsOwnHost(std::string_view host, int port) {
  const std::string withPort = ":" + std::to_string(port);
  for (const char* name : kOwnNames) {
    if (EqualsIgnoringCase(host, name + withPort)) return true;
    if (port == 80 && EqualsIgnoringCase(host, name)) return true;
  }
  return false;
}

bool IsOwnOrigin(std::string_view origin, int port) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() <= kScheme.size() || !EqualsIgnoringCase(origin.substr(0, 7), kScheme)) {
    return false;
  }
  // The rest is read as a Host value, so a path or trailing slash after it makes the match fail.
  return IsOwnHost(origin.substr(kScheme.size()), port);
}

std::optional<BoardAddress> ParseBoardAddress(std::string_view text) {
  BoardAddress board;
  std::string_view portText;
  // In the bracketed form the host lies between "[" and "]", and "]" must be followed by ":" and a
  // port.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    board.host = std::string(text.substr(1, close - 1));
    portText = text.substr(close + 2);
  } else {
    // Unbracketed text may hold exactly one colon, so "::1:23" is refused rather than split at a
    // guess.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || text.find(':') != colon) return std::nullopt;
    board.host = std::string(text.substr(0, colon));
    portText = text.substr(colon + 1);
  }
  // At most five digits keeps port below 100000, so the accumulation below cannot overflow.
  if (board.host.empty() || portText.empty() || portText.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : portText) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  // "65536" has five digits and gets this far, then fails here, as does 0.
  if (port == 0 || port > 65535) return std::nullopt;
  board.port = static_cast<uint16_t>(port);
  return board;
}

namespace {

// a points at four bytes in network order. For 172.x only the top four bits of the second byte
// count: 31 & 0xf0 is 16 and is accepted, while 32 gives 32 and 15 gives 0.
bool IsLoopbackOrPrivateV4(const unsigned char* a) {
  return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) ||
         (a[0] == 192 && a[1] == 168);
}

}  // namespace

bool IsLoopbackOrPrivate(std::string_view numericAddress) {
  // inet_pton needs a NUL-terminated string, which a string_view does not promise.
  const std::string text(numericAddress);
  unsigned char bytes[16];
  // Dotted IPv4 is tried first. A host name, an empty string or any other non-numeric text fails
  // both parses and gives false.
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return IsLoopbackOrPrivateV4(bytes);
  if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) return false;
  static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char kMappedV4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes, kLoopback, 16) == 0) return true;
  // ::ffff:a.b.c.d carries an IPv4 address in its last four bytes, which are judged by the IPv4
  // rules.
  if (std::memcmp(bytes, kMappedV4, 12) == 0) return IsLoopbackOrPrivateV4(bytes + 12);
  // Masking the lowest bit of the first byte lets both fc and fd pass.
  return (bytes[0] & 0xfe) == 0xfc;  // unique local addresses
}

std::optional<std::string> SharedFolderProblem(const fs::path& dir) {
  std::error_code ec;
  // The path is made absolute and normalized without touching the disk, so ".." parts are folded
  // before the walk up.
  fs::path existing = fs::absolute(dir, ec).lexically_normal();
  if (ec) return "cannot tell where " + dir.string() + " is: " + ec.message();
  // The folder may not exist yet: then the nearest one above it is where it will be made.
  while (!fs::exists(existing, ec) && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  // canonical resolves symlinks, so a link to a shared folder is judged as the folder it points
  // to.
  const fs::path real = fs::canonical(existing, ec);
  if (ec) return "cannot read " + existing.string() + ": " + ec.message();
  // True only when dir itself exists and resolves to real. When it does not exist yet, real is an
  // ancestor and the door-directory rule does not apply to it.
  const bool made = real == fs::canonical(fs::absolute(dir), ec) && !ec;
  for (fs::path p = real;; p = p.parent_path()) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return "cannot read " + p.string() + ": " + std::strerror(errno);
    // The owner must be root or the effective user; any other owner could change the folder's
    // mode.
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
      return p.string() + " belongs to another user";
    }
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A sticky folder above the door directory lets nobody rename or remove what we made in it;
    // the door directory itself must be ours alone.
    const bool isDoorDir = made && p == real;
    // Group or other write is refused outright on the door directory, and above it unless the
    // sticky bit is set. So "sticky" fails while "sticky/door" passes.
    if (othersWrite && (isDoorDir || (st.st_mode & S_ISVTX) == 0)) {
      return p.string() + " may be written by other users";
    }
    if (p == p.root_path()) break;
  }
  return std::nullopt;
}

bool SameToken(std::string_view sent, std::string_view token) {
  // The length is no secret (every token has the same); the bytes are all looked at.
  if (sent.size() != token.size()) return false;
  // Each byte's XOR is ORed in, so one differing bit leaves differ nonzero. The loop always runs
  // the full length, and the result is read only afterwards.
  volatile unsigned char differ = 0;
  for (size_t i = 0; i < token.size(); i++) {
    differ = differ | static_cast<unsigned char>(sent[i] ^ token[i]);
  }
  return differ == 0;
}

// Appends the bytes and steps the parser over each new one. Step may erase everything before a
// reset's line, so the picture can shrink during the loop.
void ReplayBuffer::Add(std::string_view bytes) {
  const size_t from = picture_.size();
  picture_.append(bytes);
  for (size_t at = from; at < picture_.size(); at++) {
    const size_t before = picture_.size();
    Step(static_cast<unsigned char>(picture_[at]), at);
    // Moves at back by what was erased so it still names the byte just read. With "old\r\n!|" kept
    // and "*new" added, the reset at 7 erases 5 bytes and at becomes 2.
    at -= before - picture_.size();  // a reset cut what came before it
  }
  // The bound is checked after reading, so a reset in this chunk can bring the picture back under
  // it. state_ is kept, so parsing goes on where the terminal stands.
  if (picture_.size() > kMaxReplay) {
    picture_.clear();
    lineStart_ = ripLineStart_ = 0;
  }
}

// The same reading as the page's: its stream splitter finds the RIP lines (continued by a last
// unescaped backslash, NULs left out), its command reader takes every unescaped "|" as the start
// of a command, and its text screen knows whether the cursor stands in column 1.
void ReplayBuffer::Step(unsigned char c, size_t at) {
  const bool lf = c == '\n';
  // The LF of a CR LF only moves lineStart_. It does not end a second line, and after a continued
  // RIP line it does not close that line.
  if (swallowLf_) {
    swallowLf_ = false;
    if (lf) {
      lineStart_ = at + 1;
      return;
    }
  }
  switch (state_) {
    case State::kRip:
      if (c == '\r' || lf) {
        swallowLf_ = c == '\r';
        if (escaped_) {  // the line goes on on the next one
          escaped_ = false;
          return;
        }
        // The line end of a RIP line does not move the text cursor.
        state_ = State::kText;
        atLineStart_ = true;
        lineStart_ = at + 1;
        return;
      }
      // NULs are skipped without touching afterBar_ or escaped_, so "|", NUL, "*" is still a
      // reset.
      if (c == 0) return;
      // Everything before the line that holds this RIP command is erased. lineStart_ shifts by the
      // same amount, so it still points into picture_.
      if (afterBar_ && c == '*') {
        column_ = savedColumn_ = 0;  // the reset puts the text cursor home
        picture_.erase(0, ripLineStart_);
        lineStart_ -= std::min(lineStart_, ripLineStart_);
        ripLineStart_ = 0;
      }
      // In "\\\\|" the second backslash is itself escaped, so escaped_ ends false and the "|"
      // starts a command. In "\\|" the bar is escaped.
      afterBar_ = c == '|' && !escaped_;
      escaped_ = c == '\\' && !escaped_;
      return;
    case State::kBang:
      if (c == '|') {
        state_ = State::kRip;
        // The RIP line starts where the current line starts, so ANSI before "!|" on it, such as a
        // cursor move, is kept with a reset.
        ripLineStart_ = lineStart_;
        afterBar_ = true;
        escaped_ = false;
        return;
      }
      // A "!" that starts no command is text; this byte is read as text.
      state_ = State::kText;
      atLineStart_ = false;
      column_++;
      // Re-reads this byte in kText; the recursion goes one level at most, since the state is no
      // longer kBang.
      return Step(c, at);
    case State::kEscape:
      // Only ESC [ opens a control sequence. ESC followed by any other byte consumes that byte and
      // leaves the column as it was.
      state_ = c == '[' ? State::kCsi : State::kText;
      csi_.clear();
      return;
    case State::kCsi:
      if ((c >= 0x30 && c <= 0x3f) || c == 0x20) {
        // Parameter bytes and spaces are kept, 64 at most, so a long sequence cannot grow csi_
        // without bound.
        if (csi_.size() < 64) csi_ += static_cast<char>(c);
        return;
      }
      state_ = State::kText;
      // A final byte applies the sequence; any other byte abandons it.
      if (c >= 0x40 && c <= 0x7e) EndOfCsi(c);
      return;
    case State::kText:
      break;
  }
  // A "!" opens a RIP line right after a line end or at column 0, as after "\x1b[5;1H" or
  // "\x1b[2J". Anywhere else it is text.
  if (c == '!' && (atLineStart_ || column_ == 0)) {
    state_ = State::kBang;
    return;
  }
  atLineStart_ = c == '\r' || lf;
  if (atLineStart_) lineStart_ = at + 1;
  switch (c) {
    case 27:
      state_ = State::kEscape;
      break;
    case '\r':
    case 12:  // a form feed clears the window and homes the cursor
      column_ = 0;
      break;
    case '\n':
    case 7:
    case 0:
      break;
    case 8:
      if (column_ > 0) column_--;
      break;
    case '\t':
      // Moves to the next multiple of 8: column 5 goes to 8, and column 8 goes to 16.
      column_ = (column_ / 8 + 1) * 8;
      break;
    default:
      // Where a line wraps is the window's business; no reset is sent that way.
      column_++;
  }
}

void ReplayBuffer::EndOfCsi(unsigned char final) {
  // Private sequences starting with "?" do not move the cursor here and are ignored.
  if (!csi_.empty() && csi_[0] == '?') return;
  std::vector<long> values;
  // -1 marks an omitted parameter, so "\x1b[;5H" reads as {-1, 5} and the first takes its default.
  long value = -1;
  for (char ch : csi_) {
    if (ch == ';') {
      values.push_back(value);
      value = -1;
    } else if (ch >= '0' && ch <= '9') {
      // Capped at 100000 so a long digit run cannot overflow.
      value = std::min<long>((value < 0 ? 0 : value) * 10 + (ch - '0'), 100000);
    }
  }
  values.push_back(value);
  const auto n = [&values](size_t i, long fallback) {
    return i < values.size() && values[i] >= 0 ? values[i] : fallback;
  };
  switch (final) {
    case 'H':
    case 'f':
      // "\x1b[5;9H" gives column 8, while "\x1b[5;1H" and "\x1b[H" give 0.
      column_ = std::max<long>(0, n(1, 1) - 1);
      break;
    case 'C':
      // A count of 0 or none moves one column, here and for 'D', which stops at column 0.
      column_ += std::max<long>(1, n(0, 1));
      break;
    case 'D':
      column_ = std::max<long>(0, column_ - std::max<long>(1, n(0, 1)));
      break;
    case 's':
      savedColumn_ = column_;
      break;
    case 'u':
      column_ = savedColumn_;
      break;
    case 'J':
      // Only "2J", which clears the whole screen, homes the column.
      if (n(0, 0) == 2) column_ = 0;
      break;
    default:
      break;
  }
}

namespace {

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24,
                        kWindowSize = 31;
// Subnegotiation bytes beyond this are dropped; Subnegotiation looks only at the first two.
constexpr size_t kMaxSubnegotiation = 64;

std::string Command(unsigned char verb, unsigned char option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

TelnetClient::TelnetClient(std::vector<std::string> terminalTypes)
    : terminalTypes_(std::move(terminalTypes)) {}

// Splits received into data and replies, appending to both. The state, verb_ and sub_ persist, so
// a command split across calls is finished on the next one.
void TelnetClient::Feed(std::string_view received, std::string& data, std::string& replies) {
  for (unsigned char c : received) {
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        // After a CR a NUL is dropped. Any other byte falls through and is read afresh, so "\r\n"
        // reaches data whole.
        if (c == 0) break;  // CR NUL is a bare CR
        [[fallthrough]];
      case State::kData:
        if (c == kIac) {
          state_ = State::kCommand;
        } else {
          data += static_cast<char>(c);
          if (c == '\r') state_ = State::kCr;
        }
        break;
      case State::kCommand:
        if (c == kIac) {
          data += static_cast<char>(c);
          state_ = State::kData;
        } else if (c >= kWill && c <= kDont) {
          // verb_ holds the verb until its option byte arrives, which may be in the next Feed.
          verb_ = c;
          state_ = State::kOption;
        } else if (c == kSb) {
          sub_.clear();
          state_ = State::kSubnegotiation;
        } else {
          state_ = State::kData;  // go-ahead, no-op, ...: nothing for the page
        }
        break;
      case State::kOption:
        Negotiate(verb_, c, replies);
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (c == kIac) {
          state_ = State::kSubnegotiationCommand;
        } else if (sub_.size() < kMaxSubnegotiation) {
          sub_ += static_cast<char>(c);
        }
        break;
      case State::kSubnegotiationCommand:
        if (c == kSe) {
          Subnegotiation(replies);
          state_ = State::kData;
        } else {
          // IAC IAC inside stands for one 0xFF. IAC with any byte but SE or IAC is dropped, and
          // reading goes on.
          if (c == kIac && sub_.size() < kMaxSubnegotiation) sub_ += static_cast<char>(c);
          state_ = State::kSubnegotiation;
        }
        break;
    }
  }
}

// weDo lists the options the host enables on its side; theyMay lists those it lets the board
// enable. An acceptance goes out only when ours_ or theirs_ changes, while every DO or WILL for
// another option gets a refusal.
void TelnetClient::Negotiate(unsigned char verb, unsigned char option, std::string& replies) {
  const bool weDo = option == kBinary || option == kSuppressGoAhead || option == kTerminalType ||
                    option == kWindowSize;
  const bool theyMay = option == kBinary || option == kSuppressGoAhead || option == kEcho;
  switch (verb) {
    case kDo:
      if (!weDo) {
        replies += Command(kWont, option);
      } else if (!ours_[option]) {
        ours_[option] = true;
        replies += Command(kWill, option);
        if (option == kWindowSize) {
          // 80 columns, 25 rows, each as two bytes (neither holds 0xFF, so none is doubled).
          replies += std::string{static_cast<char>(kIac),
                                 static_cast<char>(kSb),
                                 static_cast<char>(kWindowSize),
                                 0,
                                 80,
                                 0,
                                 25,
                                 static_cast<char>(kIac),
                                 static_cast<char>(kSe)};
        }
      }
      break;
    case kDont:
      // A DONT for an option already off gets no answer, and the same holds for WONT below.
      if (ours_[option]) {
        ours_[option] = false;
        replies += Command(kWont, option);
      }
      break;
    case kWill:
      if (!theyMay) {
        replies += Command(kDont, option);
      } else if (!theirs_[option]) {
        theirs_[option] = true;
        replies += Command(kDo, option);
      }
      break;
    case kWont:
      if (theirs_[option]) {
        theirs_[option] = false;
        replies += Command(kDont, option);
      }
      break;
  }
}

// Answers only SB TERMINAL-TYPE SEND, and only after the host agreed to WILL TERMINAL-TYPE. With
// {"ANSI","RIPSCRIP"}, three requests get ANSI, RIPSCRIP, RIPSCRIP.
void TelnetClient::Subnegotiation(std::string& replies) {
  constexpr char kSend = 1, kIs = 0;
  if (sub_.size() < 2 || static_cast<unsigned char>(sub_[0]) != kTerminalType || sub_[1] != kSend ||
      !ours_[kTerminalType] || terminalTypes_.empty()) {
    return;
  }
  const std::string& name = terminalTypes_[nextType_];
  // nextType_ stops at the last index, so that name is repeated for every later request.
  if (nextType_ + 1 < terminalTypes_.size()) ++nextType_;
  replies += std::string{static_cast<char>(kIac), static_cast<char>(kSb),
                         static_cast<char>(kTerminalType), kIs};
  replies += name;
  replies += std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
}

std::string TelnetClient::EscapeKeys(std::string_view keys) const {
  std::string out;
  for (unsigned char c : keys) {
    out += static_cast<char>(c);
    if (c == kIac) out += static_cast<char>(c);
    // ours_[kBinary] becomes true once the board's DO BINARY has been agreed, and from then on a
    // CR is sent alone.
    if (c == '\r' && !ours_[kBinary]) out += '\0';
  }
  return out;
}

}  // namespace fizzora::demo
