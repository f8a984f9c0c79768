// The demo host's decisions about what callers send it, kept free of sockets so each is made in
// one place and tested on its own: what a caller's name may contain, which file a web path names,
// the telnet layer between the door and a caller who does not speak telnet (a browser), the
// telnet options the host speaks to a board it stands in front of, which requests come from the
// host's own page, which boards it may reach, and what a page coming back is shown again.
#ifndef FIZZORA_DEMO_HOST_RULES_H_
#define FIZZORA_DEMO_HOST_RULES_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fizzora::demo {

// Names go into DOOR32.SYS, a CP437 text file of CR LF lines, and from there onto other callers'
// screens: printable ASCII only, so no byte a caller chooses can end a line, move a cursor or
// arrive as a different character than the one typed.
inline constexpr size_t kMaxNameLength = 25;
bool IsNameCharacter(unsigned char c);
// The name to hand to the door for what a caller typed or sent: trimmed of blanks at both ends;
// nullopt when it is blank, longer than kMaxNameLength or holds a byte IsNameCharacter refuses.
std::optional<std::string> AcceptedName(std::string_view typed);

// The value of `key` in the query of a request target ("/ws?name=Jane%20Roe"), percent-decoded;
// nullopt when the key is absent or its value is not well-formed percent-encoding.
std::optional<std::string> QueryValue(std::string_view target, std::string_view key);

struct WebFile {
  std::filesystem::path path;
  std::string contentType;
};
// The file of the page's folder `root` that a request target names ("/" is index.html; a query
// is ignored), or nullopt for anything else: a path that could leave `root` or reach a hidden
// file (no "..", no segment starting with a dot, no backslash, no percent-escapes, nothing but
// letters, digits and "-_./"), a file of a type the page does not use, or no regular file there.
std::optional<WebFile> FindWebFile(const std::filesystem::path& root, std::string_view target);

// The door on a socket line speaks telnet: it doubles every 0xFF it sends. A caller who does not
// speak telnet gets the door's bytes back as they were, and whatever other telnet command might
// appear is dropped. A command split across reads is carried over to the next Feed(). (The door's
// own TelnetFilter reads a caller's input and so also folds CR LF into CR; the door's output to a
// page must keep its line ends. The other way, a page's keys go to the door through
// TelnetFilter::EscapeOutput.)
class TelnetDecoder {
 public:
  void Feed(std::string_view received, std::string& out);

 private:
  enum class State { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationCommand };
  State state_ = State::kData;
};

// The host listens on the loopback interface only, and its page is its own only when the browser
// names it so: a Host header of 127.0.0.1, localhost or [::1] with the listening port (no port
// only for port 80). Any other name means the request came by way of another site's name that
// resolves here (DNS rebinding), and that site must not play on the caller's behalf.
bool IsOwnHost(std::string_view host, int port);
// An Origin header, when a browser sends one, must be "http://" and one of those names.
bool IsOwnOrigin(std::string_view origin, int port);

// Whether a token a page sent is `token`, in a time that does not depend on where they first
// differ, so that timing the host's answers cannot find a visit's token a character at a time.
bool SameToken(std::string_view sent, std::string_view token);

// A board the host may stand in front of: `--bbs HOST:PORT` ("[::1]:23" for IPv6).
struct BoardAddress {
  std::string host;
  uint16_t port = 0;
};
std::optional<BoardAddress> ParseBoardAddress(std::string_view text);
// Whether a numeric address is on this machine or a private network (127/8, 10/8, 172.16/12,
// 192.168/16, ::1, fc00::/7, and IPv4 in IPv6 of those): the only boards reached unless the
// sysop says otherwise, so a page cannot make the host a relay into the wider internet.
bool IsLoopbackOrPrivate(std::string_view numericAddress);

// The door directory's folder: the host writes node folders, drop files and scene files there,
// and others able to create or rename entries in it could plant links the host would write
// through. The reason to refuse `dir`, or nullopt when it and each folder above it belong to root
// or to this user and nobody else may write them (a sticky folder such as /tmp is fine above it).
std::optional<std::string> SharedFolderProblem(const std::filesystem::path& dir);

// What the door (or a board) has sent since its last RIP reset ("|*", which clears the screen
// and every RIP setting), so a page that comes back mid-run is shown the current picture again.
// Only a reset the page's terminal would carry out counts: "|*" as a command of a RIP line (a
// line whose "!|" stands in the first column, after a line end or where ANSI put the cursor in
// column 1), not escaped, and not inside text: "|*" in a caller's name or a board's text
// leaves the picture whole. What is kept starts at the line of the reset. Bounded: past
// kMaxReplay it starts over, and holds what came after.
class ReplayBuffer {
 public:
  static constexpr size_t kMaxReplay = 1 << 20;
  void Add(std::string_view bytes);
  const std::string& Picture() const { return picture_; }

 private:
  // Where the terminal stands after each byte, kept across Add() calls: a reset may be split
  // between two reads anywhere.
  enum class State { kText, kEscape, kCsi, kBang, kRip };
  void Step(unsigned char c, size_t at);
  void EndOfCsi(unsigned char final);
  std::string picture_;
  State state_ = State::kText;
  bool atLineStart_ = true;
  // The text cursor's column (0 is the first), as far as it matters here.
  long column_ = 0;
  long savedColumn_ = 0;
  std::string csi_;
  size_t lineStart_ = 0;     // offset in picture_ of the current line's first byte
  size_t ripLineStart_ = 0;  // the line the current RIP line started on
  bool escaped_ = false;     // the last byte of the RIP line was an unescaped backslash
  bool afterBar_ = false;    // the last byte of the RIP line was an unescaped "|"
  bool swallowLf_ = false;   // a CR ended a line: an LF right after it is part of that end
};

// The telnet options the host speaks as the client of a board: binary both ways, suppress
// go-ahead, the board's echo, a terminal type and an 80 x 25 window. Every other option is
// refused, and an answer is given only when an option's state changes, so two parties cannot
// loop. What the board sends is split into its data and the host's answers.
class TelnetClient {
 public:
  // `terminalTypes`: the names given on each request for the terminal type, in turn; the last
  // is repeated, which tells the board the list has ended.
  explicit TelnetClient(std::vector<std::string> terminalTypes);
  void Feed(std::string_view received, std::string& data, std::string& replies);
  // A caller's keys as telnet data: 0xFF doubled, and CR followed by NUL while the client has
  // not been let send binary.
  std::string EscapeKeys(std::string_view keys) const;

 private:
  enum class State { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationCommand, kCr };
  void Negotiate(unsigned char verb, unsigned char option, std::string& replies);
  void Subnegotiation(std::string& replies);
  std::vector<std::string> terminalTypes_;
  size_t nextType_ = 0;
  State state_ = State::kData;
  unsigned char verb_ = 0;
  std::string sub_;
  // Options enabled on our side (WILL answered by DO) and the board's side.
  std::array<bool, 256> ours_{};
  std::array<bool, 256> theirs_{};
};

}  // namespace fizzora::demo

#endif  // FIZZORA_DEMO_HOST_RULES_H_
