// The league packet reader on arbitrary bytes (see packet_fuzz_entry.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "league/packet_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fizzora::ReadPacketEntry(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
