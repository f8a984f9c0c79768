// Replays the committed corpus of the packet fuzz target (tools/fuzz/corpus/packet), so that CI
// checks every input a fuzzing run ever kept without clang or libFuzzer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "league/packet_fuzz_entry.h"

namespace fizzora {
namespace {

TEST(PacketCorpusTest, EveryCorpusInputReadsCleanly) {
  const char* source = std::getenv("FIZZORA_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "FIZZORA_SOURCE_DIR is not set (run through ctest)";
  const std::filesystem::path folder = std::filesystem::path(source) / "tools/fuzz/corpus/packet";
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ReadPacketEntry(bytes.str());  // a fault shows as a crash or a sanitizer report
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace fizzora
