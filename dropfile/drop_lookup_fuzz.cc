/*
 * libFuzzer entry point: passes each input, as a string, to FuzzDropLookup and always returns 0.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "dropfile/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fizzora::FuzzDropLookup(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
