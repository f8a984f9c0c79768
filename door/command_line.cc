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

namespace {

// A word that names a file or directory rather than a switch: it holds a "/" or "\\" anywhere
// but as the switch "/<two characters>" ("/5", "/FD").
bool IsPathWord(std::string_view word) {
  if (word.find('\\') != std::string_view::npos) return true;
  const size_t slash = word.find('/');
  if (slash == std::string_view::npos) return false;
  return slash != 0 || word.size() > 3;
}

}  // namespace

CommandLine ParseCommandLine(std::string_view tail, const EnvGetter& getEnv) {
  CommandLine cl;
  size_t start = tail.find_first_not_of(' ');
  // Paths are the BBS's and the sysop's text and keep their letter case; the switches and the
  // whole-line rules read the upper-cased copy, in which every character keeps its position.
  const std::string_view written = start == std::string_view::npos ? "" : tail.substr(start);
  cl.Text = UpperCaseAscii(written);
  const std::string& text = cl.Text;

  size_t blank = text.find(' ');
  cl.ConfigPath = TrimBlanks(written.substr(0, blank));
  // The whole-line rules below read this copy, in which the configuration path and every other
  // path are blanked out: /usr/local or /fdoors in a path must not change how the door runs. A
  // first word that is LOCAL itself is the switch (a local run names no configuration file).
  std::string rules = text;
  // The IRQ rules ("/", "*", "%IRQ%") mean nothing on Linux and keep reading the line as a DOS
  // door did, the configuration path included; only the -D path is left out of them.
  std::string irqRules = text;
  const size_t firstLength = std::min(blank, text.size());
  if (std::string_view(text).substr(0, firstLength) != "LOCAL") {
    rules.replace(0, firstLength, firstLength, ' ');
  }
  while (blank != std::string::npos) {
    size_t begin = text.find_first_not_of(' ', blank);
    if (begin == std::string::npos) break;
    blank = text.find(' ', begin);
    const size_t length = blank == std::string::npos ? text.size() - begin : blank - begin;
    std::string_view word = std::string_view(text).substr(begin, length);
    if (word.size() >= 2 && (word.substr(0, 2) == "-H" || word.substr(0, 2) == "-P")) {
      const bool port = word[1] == 'P';
      // -H<n>:RAW: the handed-over socket carries plain bytes, the BBS having taken telnet off.
      const bool raw = !port && word.ends_with(":RAW");
      const std::string_view numbered = raw ? word.substr(0, word.size() - 4) : word;
      const std::optional<int> number = NumberWord(numbered, word.substr(0, 2));
      if (!number) {
        cl.UsageError = std::string(written.substr(begin, length)) +
                        (port ? ": -P takes the door server's port number, digits only"
                              : ": -H takes the caller's descriptor number, digits only (or "
                                "<n>:RAW)");
      } else if (port) {
        cl.ConnectPort = *number;
      } else {
        cl.Handle = *number;
        cl.RawHandle = raw;
      }
    } else if (word == "-D") {
      // A BBS whose drop-file token came out empty: guessing the drop file would start someone
      // else's visit, or an old one.
      cl.UsageError = std::string(written.substr(begin, length)) +
                      ": -D takes the drop file's path right after it (-D/bbs/node1/door32.sys)";
      rules.replace(begin, length, length, ' ');
      irqRules.replace(begin, length, length, ' ');
    } else if (word.size() >= 2 && word.substr(0, 2) == "-G") {
      // The value may follow as the next word ("-G ANSI") or be joined on ("-GANSI").
      std::string_view value = word.substr(2);
      if (value.empty() && blank != std::string::npos) {
        const size_t valueBegin = text.find_first_not_of(' ', blank);
        if (valueBegin != std::string::npos) {
          blank = text.find(' ', valueBegin);
          const size_t valueLength =
              blank == std::string::npos ? text.size() - valueBegin : blank - valueBegin;
          value = std::string_view(text).substr(valueBegin, valueLength);
        }
      }
      if (const std::optional<EditionSwitch> edition = ParseEditionSwitch(value)) {
        cl.Edition = *edition;
      } else {
        cl.UsageError = std::string(written.substr(begin, length)) + (value.empty() ? "" : " ") +
                        std::string(value) + ": -G takes RIP, ANSI, ASCII or AUTO";
      }
    } else if (word.size() > 2 && word.substr(0, 2) == "-D") {
      cl.DropFilePath =
          InsertEnvironmentTokens(std::string(written.substr(begin + 2, length - 2)), getEnv);
      rules.replace(begin, length, length, ' ');
      irqRules.replace(begin, length, length, ' ');
    } else if (IsPathWord(word)) {
      rules.replace(begin, length, length, ' ');
    }
  }

  size_t slash = irqRules.find('/');
  if (slash != std::string::npos || irqRules.find('*') != std::string::npos) {
    if (irqRules.find("%IRQ%") != std::string::npos) {
      cl.IrqNumber = DecimalPrefix(getEnv("IRQ"));
    } else if (slash != std::string::npos) {
      cl.IrqNumber = DecimalPrefix(std::string_view(irqRules).substr(slash + 1, 2));
    } else {
      cl.IrqNumber = DecimalPrefix(std::string_view(irqRules).substr(0, 2));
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
  // The path keeps its letter case, so a token is found in any case.
  for (const auto& [token, variable] : kPathTokens) {
    size_t at = UpperCaseAscii(path).find(token);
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
  config.DropFilePath = InsertEnvironmentTokens(TrimBlanks(lines[0]), getEnv);
  config.BbsName = TrimBlanks(lines[1]);
  config.SysopFirstName = TrimBlanks(lines[2]);
  config.SysopLastName = TrimBlanks(lines[3]);
  if (lines.size() > 4) config.ComPortLine = lines[4];
  if (lines.size() > 5) config.NodeLine = lines[5];
  return config;
}

}  // namespace fizzora
