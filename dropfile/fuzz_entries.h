// What each drop-file fuzz target does with one input, shared by the libFuzzer targets
// (*_fuzz.cc, built by tools/fuzz/run.sh) and the corpus replay test that CI runs without clang.
// Whatever the bytes, a reader must fill the record or throw RunError (ProgramExit where the BBS
// handed over no caller); the writer must then turn that record into a file. Anything else (a
// crash, a sanitizer report, another exception) is a finding.
#ifndef FIZZORA_DROPFILE_FUZZ_ENTRIES_H_
#define FIZZORA_DROPFILE_FUZZ_ENTRIES_H_

#include <algorithm>
#include <string>
#include <vector>

#include "os/run_error.h"
#include "dropfile/caller_info.h"
#include "dropfile/drop_lookup_fuzzing.h"
#include "dropfile/pcboard.h"
#include "dropfile/text_readers.h"
#include "dropfile/text_writers.h"

namespace fizzora {

// Shortly after midnight, so that GTUSER.BBS logon times count across it.
inline constexpr LocalTime kFuzzNow{1995, 3, 15, 0, 5, 0};

template <typename Body>
void RunFuzzBody(Body body) {
  try {
    CallerInfo c;
    c.DropFilePath = "/BBS/DORINFO1.DEF";
    body(c);
  } catch (const RunError&) {
  } catch (const ProgramExit&) {
  }
}

// `bytes` from `offset`, cut or padded with blanks to `size`.
inline Bytes FuzzSlice(const std::string& bytes, size_t offset, size_t size) {
  Bytes out(size, ' ');
  for (size_t i = 0; i < size && offset + i < bytes.size(); ++i) {
    out[i] = static_cast<uint8_t>(bytes[offset + i]);
  }
  return out;
}

inline void FuzzDoorSys(const std::string& b) {
  RunFuzzBody([&](CallerInfo& c) {
    ParseDoorSys(b, kFuzzNow, c);
    FormatDoorSys(c);
  });
}

inline void FuzzCallInfo(const std::string& b) {
  RunFuzzBody([&](CallerInfo& c) {
    ParseCallInfo(b, c);
    FormatCallInfo(c);
  });
}

inline void FuzzDorInfo(const std::string& b) {
  RunFuzzBody([&](CallerInfo& c) {
    ParseDorInfo(b, kFuzzNow, c);
    FormatDorInfo(c);
  });
}

inline void FuzzSfDoors(const std::string& b) {
  RunFuzzBody([&](CallerInfo& c) {
    ParseSfDoors(b, kFuzzNow, c);
    FormatSfDoors(c);
  });
}

inline void FuzzUserInfo(const std::string& b) {
  RunFuzzBody([&](CallerInfo& c) {
    ParseUserInfo(b, c);
    FormatUserInfo(c);
  });
}

inline void FuzzGtUser(const std::string& b) {
  RunFuzzBody([&](CallerInfo& c) { ParseGtUser(b, kFuzzNow, c); });
}

inline void FuzzTriBbs(const std::string& b) {
  RunFuzzBody([&](CallerInfo& c) {
    ParseTriBbs(b, kFuzzNow, c);
    FormatTriBbs(c);
  });
}

inline void FuzzDoor32Sys(const std::string& b) {
  RunFuzzBody([&](CallerInfo& c) { ParseDoor32Sys(b, kFuzzNow, c); });
}

// PCBOARD.SYS (128 bytes), the user record (400) and PCBOARD.DAT (the rest), read as either
// format and written back.
inline void FuzzPcbSys(const std::string& b) {
  for (int format : {1, 2}) {
    RunFuzzBody([&](CallerInfo& c) {
      ParsePcbSys(FuzzSlice(b, 0, kPcbSysRecordSize), format, c);
      ParsePcbUser(FuzzSlice(b, kPcbSysRecordSize, kPcbUserRecordSize), format, c);
      size_t datStart = kPcbSysRecordSize + kPcbUserRecordSize;
      ParsePcbDat(b.size() > datStart ? b.substr(datStart) : std::string(), c);
    });
    RunFuzzBody([&](CallerInfo& c) {
      ParsePcbSys(FuzzSlice(b, 0, kPcbSysRecordSize), format, c);
      ParsePcbUser(FuzzSlice(b, kPcbSysRecordSize, kPcbUserRecordSize), format, c);
      BuildPcbUser(c, 0);
      BuildPcbSys(c, format, 0);
    });
  }
}

// USERS.SYS as given (a short file must fail cleanly) and padded to a whole record.
inline void FuzzUsersSys(const std::string& b) {
  RunFuzzBody([&](CallerInfo& c) { ParseUsersSys(Bytes(b.begin(), b.end()), c); });
  RunFuzzBody([&](CallerInfo& c) {
    ParseUsersSys(FuzzSlice(b, 0, std::max(b.size(), kUsersSysLongRecordSize)), c);
    BuildUsersSys(c, kFuzzNow, 0);
  });
}

struct FuzzTarget {
  const char* name;  // the fuzz target and its corpus folder under tools/fuzz/corpus
  void (*run)(const std::string& bytes);
};

inline std::vector<FuzzTarget> FuzzTargets() {
  return {{"door_sys", FuzzDoorSys},   {"call_info", FuzzCallInfo},    {"dor_info", FuzzDorInfo},
          {"sf_doors", FuzzSfDoors},   {"user_info", FuzzUserInfo},    {"gt_user", FuzzGtUser},
          {"tri_bbs", FuzzTriBbs},     {"door32_sys", FuzzDoor32Sys},  {"pcb_sys", FuzzPcbSys},
          {"users_sys", FuzzUsersSys}, {"drop_lookup", FuzzDropLookup}};
}

}  // namespace fizzora

#endif  // FIZZORA_DROPFILE_FUZZ_ENTRIES_H_
