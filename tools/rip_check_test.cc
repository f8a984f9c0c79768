#include "tools/rip_check.h"

#include <gtest/gtest.h>

namespace fizzora {
namespace {

TEST(CheckRipTest, AcceptsAMinimalScene) {
  EXPECT_EQ(CheckRip("!|*|c0E|@0A0AHello\r\n!|#|#|#\r\n", RipCheckMode::kScene),
            std::vector<std::string>());
}

}  // namespace
}  // namespace fizzora
