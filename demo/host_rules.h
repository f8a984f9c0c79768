// The demo host's decisions about what callers send it, kept free of sockets so each is made in
// one place and tested on its own: what a caller's name may contain, which file a web path names,
// and the telnet layer between the door and a caller who does not speak telnet (a browser).
#ifndef FIZZORA_DEMO_HOST_RULES_H_
#define FIZZORA_DEMO_HOST_RULES_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace fizzora::demo

#endif  // FIZZORA_DEMO_HOST_RULES_H_
