// The drop-file lookup, read and write-back as the door runs them, on real files: the input lays
// out a node folder (the drop file's name in several letter cases, each absent, a plain file, a
// link to another file or a FIFO), says in which case the BBS wrote the path and whether a link is
// swapped in before the write-back, and gives the file's bytes. Shared by the libFuzzer target
// (drop_lookup_fuzz.cc) and the corpus replay test.
//
// Findings besides crashes and sanitizer reports (each aborts): a read of another file than the
// one the BBS named when that one exists, a guess among several case matches, anything written
// into the file a link points at, an exception other than RunError or ProgramExit. A FIFO that
// blocked would show as a time-out.
#ifndef FIZZORA_DROPFILE_DROP_LOOKUP_FUZZING_H_
#define FIZZORA_DROPFILE_DROP_LOOKUP_FUZZING_H_

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "os/files.h"
#include "os/run_error.h"
#include "dropfile/drop_file.h"

namespace fizzora {

class FuzzDropUi : public DropFileUi {
 public:
  void ShowReadError() override {}
  void ShowPcbSysReadError() override {}
  LocalTime Now() override { return {1995, 3, 15, 0, 5, 0}; }
  std::string Environment(const std::string&) override { return ""; }
};

// The scratch folder of this process, made once.
inline const std::string& FuzzDropDir() {
  static const std::string dir = [] {
    char templ[] = "/tmp/fizzora-drop-fuzz-XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    return std::string(templ);
  }();
  return dir;
}

inline std::string FuzzCase(std::string name, int style) {
  for (size_t i = 0; i < name.size(); ++i) {
    char& c = name[i];
    const bool upper = style == 1 || (style == 2 && i == 0) || (style == 3 && i % 2 == 1);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

inline void FuzzDropLookup(const std::string& b) {
  static const char* const kNames[] = {"door.sys",     "door32.sys",   "dorinfo1.def",
                                       "callinfo.bbs", "sfdoors.dat",  "tribbs.sys",
                                       "gtuser.bbs",   "userinfo.dat", "pcboard.sys"};
  if (b.size() < 3) return;
  namespace fs = std::filesystem;
  const std::string& root = FuzzDropDir();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);

  const auto byte = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  const std::string name = kNames[byte(0) % (sizeof kNames / sizeof kNames[0])];
  const std::string content = b.substr(3);
  const std::string victim = root + "/victim";
  const std::string victimText = "not a drop file\r\n";
  fs::create_directory(root + "/node", ec);
  {
    FILE* f = std::fopen(victim.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(victimText.data(), 1, victimText.size(), f);
    std::fclose(f);
  }
  // Three spellings of the name (lower, upper, capitalised), each absent, a file, a link, a FIFO.
  bool present[3] = {};
  for (int style = 0; style < 3; ++style) {
    const std::string path = root + "/node/" + FuzzCase(name, style);
    switch ((byte(1) >> (2 * style)) & 3) {
      case 0:
        break;
      case 1: {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) break;  // the same name as an earlier style (a name with no letters)
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        present[style] = true;
        break;
      }
      case 2:
        present[style] = symlink(victim.c_str(), path.c_str()) == 0;
        break;
      case 3:
        present[style] = mkfifo(path.c_str(), 0600) == 0;
        break;
    }
  }
  const int writtenStyle = byte(1) >> 6;
  const std::string folder = (byte(2) & 1) ? "NODE" : "node";
  const std::string written = root + "/" + folder + "/" + FuzzCase(name, writtenStyle);
  // The folder is always found (it has one spelling); the name as written may be there or not.
  const std::string named = root + "/node/" + FuzzCase(name, writtenStyle);
  struct stat st;
  const bool exact = lstat(named.c_str(), &st) == 0;
  int matches = 0;
  for (bool p : present) matches += p ? 1 : 0;

  CallerInfo c;
  c.DropFilePath = written;
  FuzzDropUi ui;
  bool read = false;
  try {
    RunDropFileReader(c, ui);
    read = true;
  } catch (const RunError& e) {
    // Several spellings and none as written: refused by name, never guessed.
    if (!exact && matches > 1 && e.Number() != kBadFileName && e.Number() != kFileNotFound) {
      std::abort();
    }
  } catch (const ProgramExit&) {
  }
  if (read) {
    if (exact && c.DropFileOpened != named && c.DropFormat != kUserInfoFormat) std::abort();
    if (!exact && matches > 1) std::abort();
    if (byte(2) & 2) {
      unlink(c.DropFileOpened.c_str());
      [[maybe_unused]] int ignored = symlink(victim.c_str(), c.DropFileOpened.c_str());
    }
    try {
      WriteBackDropFile(c, ui.Now());
    } catch (const RunError&) {
    }
  }
  std::string after;
  try {
    after = ReadWholeFile(victim, 0, 1024);
  } catch (const RunError&) {
    std::abort();
  }
  if (after != victimText) std::abort();
}

}  // namespace fizzora

#endif  // FIZZORA_DROPFILE_DROP_LOOKUP_FUZZING_H_
