#include "os/dos_version.h"

#include <gtest/gtest.h>

namespace fizzora {
namespace {

TEST(DosVersionTest, KernelReleaseTexts) {
  const struct {
    const char* release;
    int major;
    int minor;
  } cases[] = {
      {"6.1.0-18-amd64", 6, 1},
      {"5.15.0-105-generic", 5, 15},
      {"2.6.32-754.el6.x86_64", 2, 6},
      {"4", 4, 0},
      {"6.8-rc3", 6, 8},
      {"0.99.15", 1, 99},  // major 0 is reported as 1
      {"", 1, 0},
      {"unknown", 1, 0},
  };
  for (const auto& c : cases) {
    int major = -1, minor = -1;
    ParseKernelRelease(c.release, major, minor);
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
  }
}

// Start-up refuses a major version below 3; the system the door is built on must pass.
TEST(DosVersionTest, RunningSystemIsAccepted) {
  int major = 0, minor = -1;
  DosVersion(major, minor);
  EXPECT_GE(major, 3);
  EXPECT_GE(minor, 0);
}

}  // namespace
}  // namespace fizzora
