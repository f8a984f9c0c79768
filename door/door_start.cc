// Start-up: from the command line to a door that is ready to read keys.
#include <algorithm>

#include "os/files.h"
#include "door/door.h"

namespace fizzora {

namespace {

constexpr int kBannerAttribute = 207;  // bright white blinking on red

// Keeps only the last two decimal digits and pads them to two places: month 6 gives "06" and year
// 1995 gives "95", so LocalSetUp builds "061595" for 15 June 1995.
std::string TwoDigits(int value) {
  std::string text = std::to_string(value % 100);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

// The DOS version check comes first, then a local set-up or a configuration read, and
// CompleteStart always runs last. The version starts at 99 so that, with no os_version_ hook set,
// the check passes.
void Door::StartDoor() {
  int major = 99;
  int minor = 0;
  if (os_version_) os_version_(major, minor);
  if (major < 3) {
    console_.Bell();
    console_.ClearAll();
    console_.WriteText("\r\nThis program requires the use of DOS 3.x and above!!\r\n");
    console_.Bell();
    DelaySeconds(3);
    ExitDoor("N");
  }

  caller_.TimeAdjust = 0;
  caller_.DoorStartMinute = static_cast<int16_t>(clock_.SteadyMinuteOfDay());
  LastActivity = NowSeconds();
  screen_.CursorRow = 1;
  screen_.CursorCol = 1;

  if (command_line_.Local) {
    LocalSetUp();
  } else {
    // An empty configuration name ends the program here. EndProgram throws ProgramExit, so
    // ReadConfiguration is never reached with an empty path.
    if (command_line_.ConfigPath.empty()) {
      ShowErrorBanner("No Configuration file has been specified!");
      TellSysop("no configuration file named on the command line; usage: fizzora --help");
      TellCallerNotSetUp();
      DelaySeconds(3);
      EndProgram(0);
    }
    ReadConfiguration();
  }
  CompleteStart();
}

void Door::LocalSetUp() {
  const LocalTime now = clock_.Now();
  caller_.UserName = "SysOp";
  caller_.FirstName = "SysOp";
  caller_.TimeLeftAtEntry = 999;
  caller_.TimesOn = 1;
  caller_.BbsName = "Local";
  caller_.ComPort = 1;
  caller_.Node = 1;
  caller_.LocalMode = 1;
  caller_.LocalDisplay = -1;
  caller_.AnsiOn = -1;
  caller_.ColorOn = -1;
  caller_.LogonTime = TimeHhMm(now);
  caller_.LogonMinute = static_cast<int16_t>(MinuteOfDay(now));
  caller_.LastCallDate = TwoDigits(now.month) + TwoDigits(now.day) + TwoDigits(now.year);
  caller_.ConnectSpeed = "LOCAL";
  caller_.PortSpeed = "LOCAL";
}

void Door::ReadConfiguration() {
  // As written first; in another letter case only when that name is not there.
  const std::string path = ResolvePath(command_line_.ConfigPath, kConfigFileLocation);
  const std::vector<std::string> lines =
      SplitTextLines(ReadWholeFile(path, kConfigFileLocation, kConfigFileLimit));
  DoorConfig config;
  // A parse failure is thrown again with the same number and location, but with the resolved path
  // put in front of the message so the sysop sees which file failed.
  try {
    config = ParseDoorConfig(lines, get_env_, kConfigFileLocation);
  } catch (const RunError& e) {
    throw RunError(e.Number(), e.Location(), path + ": " + e.what());
  }
  // A drop file named on the command line lets one line of the BBS's set-up serve every node.
  caller_.DropFilePath =
      command_line_.DropFilePath.empty() ? config.DropFilePath : command_line_.DropFilePath;
  caller_.BbsName = config.BbsName;
  caller_.SysopFirstName = config.SysopFirstName;
  caller_.SysopLastName = config.SysopLastName;
  caller_.SysopName = config.SysopFirstName + " " + config.SysopLastName;

  // Only the GTUSER format takes its port and node from the configuration's optional lines. Each
  // is read as a leading decimal number and raised to at least 1, so a port line of "0" gives port
  // 1 and a node line of "4" gives node 4.
  if (ChooseDropFormat(caller_.DropFilePath) == kGtUserFormat) {
    if (config.ComPortLine)
      caller_.ComPort = static_cast<int16_t>(DecimalPrefix(*config.ComPortLine));
    if (config.NodeLine) caller_.Node = static_cast<int16_t>(DecimalPrefix(*config.NodeLine));
    caller_.ComPort = std::max<int16_t>(caller_.ComPort, 1);
    caller_.Node = std::max<int16_t>(caller_.Node, 1);
  }

  if (!RunDropFileReader(caller_, *this)) {
    TellSysop((command_line_.DropFilePath.empty() ? path + ": line 1" : std::string("-D")) +
              " names " + caller_.DropFilePath +
              ", not a drop-file format the door reads (run fizzora CHECK)");
    TellCallerNotSetUp();
    console_.Bell();
    console_.WriteText(
        "\r\nConfiguration error!  You must specify the path to one of the following:\r\n"
        "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,\r\n"
        "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, or TRIBBS.SYS.\r\n");
    DelaySeconds(3);
    EndProgram(0);
  }
}

void Door::CompleteStart() {
  // With no first name, it is taken from the user name up to its first blank, so "JOHN SMITH"
  // gives "JOHN". A name without a blank leaves the first name empty.
  if (caller_.FirstName.empty()) {
    size_t blank = caller_.UserName.find(' ');
    if (blank != std::string::npos) caller_.FirstName = caller_.UserName.substr(0, blank);
  }
  // A caller the command line hands over is remote, whatever the drop file's port says; only the
  // command line's own LOCAL makes a local run then.
  const bool local =
      caller_.ConnectSpeed == "LOCAL" && (command_line_.Local || !HandsCallerOver(command_line_));
  caller_.LocalMode = local ? 1 : 0;
  // Drawing the status line can move the console's cursor, so the screen's cursor is copied back
  // from the console afterwards.
  screen_.StatusLine();
  screen_.CursorRow = console_.CursorRow();
  screen_.CursorCol = console_.CursorCol();
  // A local run opens no line and returns here, so the carrier event stays disabled.
  if (caller_.LocalMode == 1) {
    Mirror();
    return;
  }
  OpenLine();
  // The carrier event is turned on only once a line exists to watch.
  carrier_event_enabled_ = true;
  AfterOutput();
}

void Door::OpenLine() {
  const CallerLineChoice choice = ChooseCallerLine(
      command_line_, caller_.ComPort, caller_.DropFormat == kDoor32SysFormat, caller_.Door32Handle,
      [](int fd) { return ClassifyDescriptor(fd) == DescriptorKind::kSocket; });
  const LineRequest& request = choice.request;
  stdio_line_ = choice.standardIo;

  // The status is cleared before the open so that only the value set by this open_line_ call
  // counts.
  FossilStatus = 0;
  line_ = open_line_(request, FossilStatus);
  screen_.SetLine(line_.get());
  // The FOSSIL status is checked only when the caller is on standard I/O.
  if (stdio_line_) ReportFossilStatus();
}

void Door::ReportFossilStatus() {
  // Any value other than the signature shows a warning and pauses 5 seconds, but start-up then
  // goes on.
  if (FossilStatus == kFossilSignature) return;
  screen_.ClearScreen(0);
  screen_.DisplayText("Fossil driver not initialized!", 12, 0, 1, 0, 10, 1, 1, 1, 0, 0);
  DelaySeconds(5);
}

void Door::ShowErrorBanner(const std::string& text) {
  console_.Bell();
  console_.ClearAll();
  screen_.BigText("ERROR!", "#", 8, 20, kBannerAttribute);
  console_.PlaceCursor(20, 20);
  console_.WriteText(text);
  Mirror();
}

void Door::ShowReadError() {
  console_.ClearAll();
  console_.Bell();
  console_.SetColours(12, 0);
  console_.PlaceCursor(19, 20);
  console_.WriteText(kReadErrorText);
  DelaySeconds(3);
}

void Door::ShowPcbSysReadError() {
  TellSysop(caller_.DropFilePath + ": the PCBOARD.SYS beside it is missing or short");
  console_.Bell();
  console_.WriteText(kPcbSysReadErrorText);
  DelaySeconds(4);
}

// The line is closed and the local screen mirrored before ProgramExit is thrown, so callers never
// continue past this call.
void Door::EndProgram(int code) {
  CloseLine();
  Mirror();
  throw ProgramExit(code);
}

}  // namespace fizzora
