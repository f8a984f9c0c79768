// The telnet filter on arbitrary bytes: the data must not depend on where the reads split the
// input, and an escaped text without CR must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line/telnet_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = data[0] % (input.size() + 1);

  fizzora::TelnetFilter whole;
  std::string once;
  whole.Feed(input, once);

  fizzora::TelnetFilter split;
  std::string twice;
  split.Feed(input.substr(0, cut), twice);
  split.Feed(input.substr(cut), twice);
  if (once != twice) std::abort();

  if (input.find('\r') == std::string_view::npos) {
    fizzora::TelnetFilter receiver;
    std::string back;
    receiver.Feed(fizzora::TelnetFilter::EscapeOutput(input), back);
    if (back != input) std::abort();
  }
  return 0;
}
