// Replays the committed fuzz corpus (seeds and every input a fuzzing run ever found) through the
// same entries as the fuzz targets, so that CI checks them without clang or libFuzzer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dropfile/fuzz_entries.h"

namespace fizzora {
namespace {

TEST(FuzzCorpusTest, EveryCorpusInputReadsCleanly) {
  const char* source = std::getenv("FIZZORA_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "FIZZORA_SOURCE_DIR is not set (run through ctest)";
  for (const FuzzTarget& target : FuzzTargets()) {
    std::filesystem::path folder =
        std::filesystem::path(source) / "tools/fuzz/corpus" / target.name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      target.run(bytes.str());  // a fault shows as a crash or a sanitizer report
      any = true;
    }
    EXPECT_TRUE(any) << "no corpus for " << target.name;
  }
}

}  // namespace
}  // namespace fizzora
