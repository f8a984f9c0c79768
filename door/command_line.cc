#include "door/command_line.h"

#include <algorithm>
#include <climits>

#include "os/run_error.h"

namespace fizzora {

namespace {

// `prefix` ("-H", "-P") followed by digits only.
std::optional<int> NumberWord(std::string_view word, std::string_view prefix) {
  if (word.size() <= prefix.size() || word.substr(0, prefix.size()) != prefix) return std::nullopt;
  for (char c : word.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return DecimalPrefix(word.substr(prefix.size()));
}

}  // namespace

bool HandsCallerOver(const CommandLine& commandLine) {
  return commandLine.FossilMode == 1 || commandLine.Handle >= 0 || commandLine.ConnectPort >= 0;
}

CallerLineChoice ChooseCallerLine(const CommandLine& commandLine, int comPort, bool door32,
                                  int door32Handle, const std::function<bool(int)>& isOpenSocket) {
  CallerLineChoice choice;
  choice.request.port = comPort;
  choice.request.irq = commandLine.IrqNumber;
  if (commandLine.ConnectPort >= 0) {
    choice.request.connectPort = commandLine.ConnectPort;
  } else if (commandLine.Handle >= 0) {
    choice.request.handle = commandLine.Handle;
    choice.request.plainHandle = commandLine.RawHandle;
  } else if (commandLine.FossilMode == 1) {
    choice.request.fossil = true;
  } else if (door32) {
    if (door32Handle >= 0 && isOpenSocket(door32Handle)) {
      choice.request.handle = door32Handle;
    } else {
      choice.request.fossil = true;
    }
  }
  if (choice.request.handle >= 0 || choice.request.connectPort >= 0 || choice.request.fossil) {
    choice.request.port = std::max(choice.request.port, 1);
  }
  choice.standardIo = choice.request.fossil && choice.request.handle < 0;
  return choice;
}

int DecimalPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

CommandLine ParseCommandLine(std::string_view tail, const EnvGetter& getEnv) {
  CommandLine cl;
  size_t start = tail.find_first_not_of(' ');
  cl.Text = start == std::string_view::npos ? "" : UpperCaseAscii(tail.substr(start));
  const std::string& text = cl.Text;

  size_t blank = text.find(' ');
  cl.ConfigPath = TrimBlanks(text.substr(0, blank));
  // The whole-line rules below read this copy, in which a drop-file path is blanked out (in
  // place, so that every other character keeps its position).
  std::string rules = text;
  while (blank != std::string::npos) {
    size_t begin = text.find_first_not_of(' ', blank);
    if (begin == std::string::npos) break;
    blank = text.find(' ', begin);
    const size_t length = blank == std::string::npos ? text.size() - begin : blank - begin;
    std::string_view word = std::string_view(text).substr(begin, length);
    if (auto handle = NumberWord(word, "-H")) {
      cl.Handle = *handle;
      cl.RawHandle = false;
    } else if (word.ends_with(":RAW") && NumberWord(word.substr(0, word.size() - 4), "-H")) {
      cl.Handle = *NumberWord(word.substr(0, word.size() - 4), "-H");
      cl.RawHandle = true;
    } else if (auto port = NumberWord(word, "-P")) {
      cl.ConnectPort = *port;
    } else if (word.size() > 2 && word.substr(0, 2) == "-D") {
      cl.DropFilePath = InsertEnvironmentTokens(std::string(word.substr(2)), getEnv);
      rules.replace(begin, length, length, ' ');
    }
  }

  size_t slash = rules.find('/');
  if (slash != std::string::npos || rules.find('*') != std::string::npos) {
    if (rules.find("%IRQ%") != std::string::npos) {
      cl.IrqNumber = DecimalPrefix(getEnv("IRQ"));
    } else if (slash != std::string::npos) {
      cl.IrqNumber = DecimalPrefix(std::string_view(rules).substr(slash + 1, 2));
    } else {
      cl.IrqNumber = DecimalPrefix(std::string_view(rules).substr(0, 2));
    }
  }
  if (rules.find("/FD") != std::string::npos) cl.FossilMode = 1;
  cl.Local = rules.find("LOCAL") != std::string::npos;
  return cl;
}

bool HandsOverStandardIo(const CommandLine& commandLine) {
  const auto noSocket = [](int) { return false; };
  return !commandLine.Local &&
         ChooseCallerLine(commandLine, 1, /*door32=*/false, -1, noSocket).standardIo;
}

std::string InsertEnvironmentTokens(std::string path, const EnvGetter& getEnv) {
  for (const auto& [token, variable] : kPathTokens) {
    size_t at = path.find(token);
    if (at != std::string::npos) path.replace(at, std::string_view(token).size(), getEnv(variable));
  }
  return path;
}

DoorConfig ParseDoorConfig(const std::vector<std::string>& lines, const EnvGetter& getEnv,
                           int location) {
  if (lines.size() < 4) {
    throw RunError(kInputPastEnd, location,
                   "configuration file has " + std::to_string(lines.size()) + " of 4 lines");
  }
  DoorConfig config;
  config.DropFilePath = InsertEnvironmentTokens(UpperCaseAscii(TrimBlanks(lines[0])), getEnv);
  config.BbsName = TrimBlanks(lines[1]);
  config.SysopFirstName = TrimBlanks(lines[2]);
  config.SysopLastName = TrimBlanks(lines[3]);
  if (lines.size() > 4) config.ComPortLine = lines[4];
  if (lines.size() > 5) config.NodeLine = lines[5];
  return config;
}

}  // namespace fizzora
