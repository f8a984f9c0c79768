// A fresh door directory for one test, made the way a sysop makes one: the door's own sysop
// utility is fed its answers through a pipe (full reset, fzzrip.cfg naming the drop file,
// sysopr.cfg, high-score reset, quit) and the scene files are copied in. Removed with
// everything in it when the test is over.
#ifndef FIZZORA_E2E_DOOR_DIR_H_
#define FIZZORA_E2E_DOOR_DIR_H_

#include <gtest/gtest.h>

#include <string>

namespace fizzora::e2e {

class DoorDir {
 public:
  DoorDir();
  ~DoorDir();
  DoorDir(const DoorDir&) = delete;
  DoorDir& operator=(const DoorDir&) = delete;

  // Runs `fizzora UTILITY` here. `dropPath` is the drop-file line of fzzrip.cfg as the sysop
  // types it; `days` and `plays` go into sysopr.cfg.
  ::testing::AssertionResult SetUp(const std::string& dropPath, int days, int plays);

  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const;
  // The file's bytes; "<missing>" when it does not exist.
  std::string Get(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Where the door's standard error goes, and what it said (for failure messages).
  std::string ErrorLogPath() const { return PathOf("door-stderr.log"); }
  std::string ErrorLog() const { return Get("door-stderr.log"); }

 private:
  std::string path_;
};

// Today's date as the game writes it, mm-dd-yyyy.
std::string TodayMmDdYyyy();

}  // namespace fizzora::e2e

#endif  // FIZZORA_E2E_DOOR_DIR_H_
