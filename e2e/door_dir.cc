#include "e2e/door_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "e2e/caller_end.h"
#include "e2e/child_process.h"

namespace fizzora::e2e {

namespace fs = std::filesystem;

DoorDir::DoorDir() {
  std::string pattern = (fs::temp_directory_path() / "fizzora-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

DoorDir::~DoorDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

::testing::AssertionResult DoorDir::SetUp(const std::string& dropPath, int days, int plays) {
  std::string answers;
  answers += "1\ny\n\n";                                                           // full reset
  answers += "2\n" + dropPath + "\nE2E Test BBS\nTessa\nSysop\n";                 // fzzrip.cfg
  answers += "3\n" + std::to_string(days) + "\n" + std::to_string(plays) + "\n";  // sysopr.cfg
  answers += "4\ny\n\n";                                                           // high score
  answers += "5\n";                                                               // quit

  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe failed";
  Launch launch;
  launch.argv = {DoorProgram(), "UTILITY"};
  launch.dir = path_;
  launch.stdinFd = in[0];
  launch.stderrPath = ErrorLogPath();
  ChildProcess utility(launch);
  close(in[0]);
  // The answers are far below a pipe's capacity: one write, then end of input.
  const bool written =
      write(in[1], answers.data(), answers.size()) == static_cast<ssize_t>(answers.size());
  close(in[1]);
  if (!written) return ::testing::AssertionFailure() << "could not feed the utility";
  if (!utility.WaitForExit(kPatienceMs) || utility.ExitCode() != 0) {
    return ::testing::AssertionFailure()
           << "fizzora UTILITY ended with " << utility.Describe() << ": " << ErrorLog();
  }
  for (const char* name : {"fzzrip.cfg", "sysopr.cfg", "fzzhigh.dat", "maint.dat", "fizzo.bul"}) {
    if (!Has(name)) return ::testing::AssertionFailure() << "the utility made no " << name;
  }

  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/scenes", ec)) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (name.rfind("fzz", 0) == 0 &&
        (extension == ".rip" || extension == ".ans" || extension == ".txt")) {
      fs::copy_file(entry.path(), fs::path(path_) / name, fs::copy_options::overwrite_existing, ec);
      if (ec) return ::testing::AssertionFailure() << "copying " << name << ": " << ec.message();
    }
  }
  if (ec) return ::testing::AssertionFailure() << "no scenes: " << ec.message();
  return ::testing::AssertionSuccess();
}

void DoorDir::Put(const std::string& name, const std::string& bytes) const {
  fs::create_directories(fs::path(PathOf(name)).parent_path());
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string DoorDir::Get(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DoorDir::Has(const std::string& name) const { return fs::exists(PathOf(name)); }

std::string TodayMmDdYyyy() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  return text;
}

}  // namespace fizzora::e2e
