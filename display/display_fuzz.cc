// Bytes for the local console and text for DisplayText: the console must give the same screen
// whether the bytes come whole or one at a time, and nothing may crash or read out of bounds.
//
// Built by hand with libFuzzer like the drop-file targets:
//   clang++-14 -std=c++20 -g -O1 -I. -fsanitize=fuzzer,address,undefined display/display_fuzz.cc \
//     $(ls display/*.cc | grep -v -e _test -e _fuzz) dropfile/caller_info.cc os/clock.cc
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/console_mirror.h"
#include "display/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fizzora;
  if (size < 2) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  LocalConsole whole;
  LocalConsole bytewise;
  whole.SetWindow(data[0] % 26, data[1] % 26);
  bytewise.SetWindow(data[0] % 26, data[1] % 26);
  whole.Write(bytes);
  for (char c : bytes) bytewise.Write(std::string_view(&c, 1));
  if (whole.Cells() != bytewise.Cells() || whole.CursorRow() != bytewise.CursorRow() ||
      whole.CursorCol() != bytewise.CursorCol()) {
    std::abort();
  }
  RepaintDifference(ConsoleFrame::Capture(LocalConsole()), ConsoleFrame::Capture(whole));

  CallerInfo caller;
  caller.AnsiOn = -1;
  caller.ColorOn = -1;
  caller.LocalDisplay = -1;
  caller.LocalMode = 1;
  FakeClock clock;
  DoorIdentity identity;
  std::string inputResult;
  Screen screen(caller, whole, clock, identity, inputResult);
  std::string text = bytes;
  screen.DisplayText(text, data[0] % 20, data[1] % 9, data[0] & 1, 0, data[1] % 30, data[0] % 90,
                     data[1] & 1, data[0] & 2 ? 1 : 0, data[1] % 3 - 1, 1);
  screen.BigText(bytes.substr(0, 12), bytes.size() > 12 ? bytes.substr(12, 1) : "",
                 data[0] % 30 - 2, data[1] % 90 - 5, data[0]);
  return 0;
}
