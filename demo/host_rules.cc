#include "demo/host_rules.h"

#include <algorithm>
#include <system_error>

namespace fizzora::demo {

namespace fs = std::filesystem;

bool IsNameCharacter(unsigned char c) { return c >= 32 && c < 127; }

std::optional<std::string> AcceptedName(std::string_view typed) {
  const size_t first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view name = typed.substr(first, typed.find_last_not_of(' ') - first + 1);
  if (name.size() > kMaxNameLength) return std::nullopt;
  for (unsigned char c : name) {
    if (!IsNameCharacter(c)) return std::nullopt;
  }
  return std::string(name);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Lower-case extension -> Content-Type of every kind of file the page is made of.
std::optional<std::string> ContentTypeOf(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  return std::nullopt;
}

bool IsPathCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '/';
}

}  // namespace

std::optional<std::string> QueryValue(std::string_view target, std::string_view key) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) {
      return PercentDecoded(eq == std::string_view::npos ? std::string_view()
                                                         : pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<WebFile> FindWebFile(const fs::path& root, std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path == "/") path = "/index.html";
  path.remove_prefix(1);
  for (char c : path) {
    if (!IsPathCharacter(c)) return std::nullopt;
  }
  // Every segment must be a plain name: this also rules out "..", "." and empty segments.
  for (size_t start = 0; start <= path.size();) {
    const size_t slash = std::min(path.find('/', start), path.size());
    if (slash == start || path[start] == '.') return std::nullopt;
    start = slash + 1;
  }
  WebFile file{root / fs::path(path), ""};
  auto type = ContentTypeOf(file.path);
  if (!type) return std::nullopt;
  file.contentType = *type;
  std::error_code ec;
  if (!fs::is_regular_file(file.path, ec)) return std::nullopt;
  return file;
}

void TelnetDecoder::Feed(std::string_view received, std::string& out) {
  constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
  for (unsigned char c : received) {
    switch (state_) {
      case State::kData:
        if (c == kIac)
          state_ = State::kCommand;
        else
          out += static_cast<char>(c);
        break;
      case State::kCommand:
        if (c == kIac) {
          out += static_cast<char>(c);
          state_ = State::kData;
        } else if (c >= kWill && c <= kDont) {
          state_ = State::kOption;
        } else if (c == kSb) {
          state_ = State::kSubnegotiation;
        } else {
          state_ = State::kData;
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (c == kIac) state_ = State::kSubnegotiationCommand;
        break;
      case State::kSubnegotiationCommand:
        state_ = c == kSe ? State::kData : State::kSubnegotiation;
        break;
    }
  }
}

}  // namespace fizzora::demo
