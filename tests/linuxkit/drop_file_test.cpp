#include "kitlayer/linux/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/linuxkit/test_dir.h"

namespace gp {
namespace {

// Joins lines with the given line end.
std::string lines(const std::vector<std::string> &l, const std::string &end = "\r\n") {
  std::string out;
  for (const std::string &s : l)
    out += s + end;
  return out;
}

// A DOOR.SYS of `count` lines with the fields the kit reads set.
std::string doorSys(int count, const std::string &minutes = "30",
                    const std::string &graphics = "GR", const std::string &rows = "25") {
  std::vector<std::string> l(static_cast<size_t>(count), "0");
  auto set = [&](int n, const std::string &v) {
    if (n <= count)
      l[static_cast<size_t>(n - 1)] = v;
  };
  set(1, "COM1:");
  set(2, "38400");
  set(4, "2");
  set(10, "Jane Doe");
  set(19, minutes);
  set(20, graphics);
  set(21, rows);
  set(35, "The Sysop");
  set(36, "JD");
  return lines(l);
}

std::string door32(const std::string &comm, const std::string &handle, const std::string &name,
                   const std::string &minutes, const std::string &emulation,
                   const std::string &node) {
  return lines({comm, handle, "38400", "Some BBS 1.0", "42", name, "Johnny", "100", minutes,
                emulation, node});
}

std::string dorInfo(const std::string &graphics, const std::string &minutes) {
  return lines({"My BBS", "Sys", "Op", "COM0", "0 BAUD,N,8,1", "0", "JOE", "BLOW", "Town", graphics,
                "10", minutes, "-1"});
}

struct ParseCase {
  const char *what;
  DropFileKind kind;
  std::string text;
  int dorInfoNode;
  // Expected fields.
  std::string userName;
  CommType comm;
  int handle;
  int minutes;
  Terminal terminal;
  bool terminalGiven;
  int rows;
  int node;
  std::string bbsName;
  std::string sysopName;
};

TEST(DropFile, ParsesEachFormatAndClampsItsNumbers) {
  using K = DropFileKind;
  using T = Terminal;
  const ParseCase table[] = {
      {.what = "DOOR32.SYS telnet",
       .kind = K::Door32Sys,
       .text = door32("2", "5", "John Smith", "45", "1", "3"),
       .dorInfoNode = 0,
       .userName = "John Smith",
       .comm = CommType::Telnet,
       .handle = 5,
       .minutes = 45,
       .terminal = T::Ansi,
       .terminalGiven = true,
       .rows = 24,
       .node = 3,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DOOR32.SYS LF only, lower-case name",
       .kind = K::Door32Sys,
       .text = lines({"0", "0", "0", "x", "1", "john smith", "js", "10", "20", "3", "1"}, "\n"),
       .dorInfoNode = 0,
       .userName = "john smith",
       .comm = CommType::Local,
       .handle = 0,
       .minutes = 20,
       .terminal = T::Rip,
       .terminalGiven = true,
       .rows = 24,
       .node = 1,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DOOR32.SYS huge time and garbage emulation",
       .kind = K::Door32Sys,
       .text = door32("2", "7", "A", "99999999999", "x", "node"),
       .dorInfoNode = 0,
       .userName = "A",
       .comm = CommType::Telnet,
       .handle = 7,
       .minutes = kMaxMinutesLeft,
       .terminal = T::Ascii,
       .terminalGiven = false,
       .rows = 24,
       .node = 0,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DOOR32.SYS negative time, AVATAR",
       .kind = K::Door32Sys,
       .text = door32("1", "-9", "A", "-5", "2", "4"),
       .dorInfoNode = 0,
       .userName = "A",
       .comm = CommType::Serial,
       .handle = -1,
       .minutes = 0,
       .terminal = T::Avatar,
       .terminalGiven = true,
       .rows = 24,
       .node = 4,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DOOR32.SYS missing trailing lines",
       .kind = K::Door32Sys,
       .text = lines({"2", "6", "19200", "bbs", "1", "Short File"}),
       .dorInfoNode = 0,
       .userName = "Short File",
       .comm = CommType::Telnet,
       .handle = 6,
       .minutes = kDefaultMinutesLeft,
       .terminal = T::Ascii,
       .terminalGiven = false,
       .rows = 24,
       .node = 0,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DOOR32.SYS alias when the real name is empty",
       .kind = K::Door32Sys,
       .text = door32("2", "5", "", "45", "1", "1"),
       .dorInfoNode = 0,
       .userName = "Johnny",
       .comm = CommType::Telnet,
       .handle = 5,
       .minutes = 45,
       .terminal = T::Ansi,
       .terminalGiven = true,
       .rows = 24,
       .node = 1,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DOOR.SYS 52 lines",
       .kind = K::DoorSys,
       .text = doorSys(52),
       .dorInfoNode = 0,
       .userName = "Jane Doe",
       .comm = CommType::Serial,
       .handle = -1,
       .minutes = 30,
       .terminal = T::Ansi,
       .terminalGiven = true,
       .rows = 25,
       .node = 2,
       .bbsName = "",
       .sysopName = "The Sysop"},
      {.what = "DOOR.SYS 31 lines, no graphics",
       .kind = K::DoorSys,
       .text = doorSys(31, "30", "NG"),
       .dorInfoNode = 0,
       .userName = "Jane Doe",
       .comm = CommType::Serial,
       .handle = -1,
       .minutes = 30,
       .terminal = T::Ascii,
       .terminalGiven = true,
       .rows = 25,
       .node = 2,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DOOR.SYS rows 0 and garbage time",
       .kind = K::DoorSys,
       .text = doorSys(31, "lots", "GR", "0"),
       .dorInfoNode = 0,
       .userName = "Jane Doe",
       .comm = CommType::Serial,
       .handle = -1,
       .minutes = kDefaultMinutesLeft,
       .terminal = T::Ansi,
       .terminalGiven = true,
       .rows = 24,
       .node = 2,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DOOR.SYS rows clamped, RIP",
       .kind = K::DoorSys,
       .text = doorSys(31, "32767", "RIP", "5000"),
       .dorInfoNode = 0,
       .userName = "Jane Doe",
       .comm = CommType::Serial,
       .handle = -1,
       .minutes = kMaxMinutesLeft,
       .terminal = T::Rip,
       .terminalGiven = true,
       .rows = kMaxScreenRows,
       .node = 2,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DOOR.SYS cut after the name",
       .kind = K::DoorSys,
       .text = doorSys(10),
       .dorInfoNode = 0,
       .userName = "Jane Doe",
       .comm = CommType::Serial,
       .handle = -1,
       .minutes = kDefaultMinutesLeft,
       .terminal = T::Ascii,
       .terminalGiven = false,
       .rows = 24,
       .node = 2,
       .bbsName = "",
       .sysopName = ""},
      {.what = "DORINFO AVATAR",
       .kind = K::DorInfo,
       .text = dorInfo("2", "20"),
       .dorInfoNode = 3,
       .userName = "JOE BLOW",
       .comm = CommType::Local,
       .handle = -1,
       .minutes = 20,
       .terminal = T::Avatar,
       .terminalGiven = true,
       .rows = 24,
       .node = 3,
       .bbsName = "My BBS",
       .sysopName = "Sys Op"},
      {.what = "DORINFO LF only, ANSI",
       .kind = K::DorInfo,
       .text = lines(
           {"Board", "Jim", "", "COM2", "2400 BAUD,N,8,1", "0", "ann", "", "x", "1", "5", "7"},
           "\n"),
       .dorInfoNode = 1,
       .userName = "ann",
       .comm = CommType::Serial,
       .handle = -1,
       .minutes = 7,
       .terminal = T::Ansi,
       .terminalGiven = true,
       .rows = 24,
       .node = 1,
       .bbsName = "Board",
       .sysopName = "Jim"},
  };
  for (const ParseCase &c : table) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::optional<DropFileInfo> info = parseDropFile(c.kind, c.text, c.dorInfoNode, error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->userName, c.userName);
    EXPECT_EQ(info->commType, c.comm);
    if (c.kind == K::Door32Sys) {
      EXPECT_EQ(info->handle, c.handle);
    }
    EXPECT_EQ(info->minutesLeft, c.minutes);
    EXPECT_EQ(info->terminal, c.terminal);
    EXPECT_EQ(info->terminalGiven, c.terminalGiven);
    EXPECT_EQ(info->screenRows, c.rows);
    EXPECT_EQ(info->node, c.node);
    EXPECT_EQ(info->bbsName, c.bbsName);
    EXPECT_EQ(info->sysopName, c.sysopName);
  }
}

// The caller's security level and location, which add-on modules are given.
TEST(DropFile, SecurityLevelAndLocation) {
  struct Case {
    const char *what;
    DropFileKind kind;
    std::string text;
    int level;
    std::string location;
  };
  const Case table[] = {
      {.what = "DOOR32.SYS",
       .kind = DropFileKind::Door32Sys,
       .text = door32("2", "5", "A", "45", "1", "3"),
       .level = 100,
       .location = ""},
      {.what = "DOOR32.SYS level garbage",
       .kind = DropFileKind::Door32Sys,
       .text = lines({"2", "5", "0", "x", "1", "A", "A", "high", "9", "1", "1"}),
       .level = 0,
       .location = ""},
      {.what = "DOOR32.SYS level clamped",
       .kind = DropFileKind::Door32Sys,
       .text = lines({"2", "5", "0", "x", "1", "A", "A", "99999999", "9", "1", "1"}),
       .level = kMaxSecurityLevel,
       .location = ""},
      {.what = "DOOR.SYS",
       .kind = DropFileKind::DoorSys,
       .text = lines({"COM0:", "0", "8", "1", "0", "Y", "Y", "Y", "Y", "Jane", "Springfield", "1",
                      "1", "", "55"}),
       .level = 55,
       .location = "Springfield"},
      {.what = "DORINFO",
       .kind = DropFileKind::DorInfo,
       .text = dorInfo("1", "20"),
       .level = 10,
       .location = "Town"},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::optional<DropFileInfo> info = parseDropFile(c.kind, c.text, 1, error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->securityLevel, c.level);
    EXPECT_EQ(info->location, c.location);
  }
}

// A name is one line of what a caller or sysop typed: a control inside it (a CR that a reader
// of the modules' DOOR32.SYS would take as a line end, ESC, BEL) becomes a space; a name of
// controls alone is no name.
TEST(DropFile, NamesHoldOnlyWhatANameMayHave) {
  const std::string seq = "\x1b[" + std::string(20, ';') + "m";
  struct Case {
    const char *what;
    DropFileKind kind;
    std::string text;
    std::string userName, alias, bbsName, sysopName, location;
  } const table[] = {
      {"DOOR32.SYS CRs", DropFileKind::Door32Sys,
       lines({"2", "5", "38400", "BBS", "42", "Bob\rX\r255", "B\x07ob", "100", "45", "1", "3"}),
       "Bob X 255", "B ob", "", "", ""},
      {"DOOR32.SYS controls alone: the alias", DropFileKind::Door32Sys,
       lines({"2", "5", "38400", "BBS", "42", "\x1b\x07\r", "Jo" + seq, "100", "45", "1", "3"}),
       "Jo [;;;;;;;;;;;;;;;;;;;;m", "Jo [;;;;;;;;;;;;;;;;;;;;m", "", "", ""},
      {"DOOR.SYS", DropFileKind::DoorSys,
       lines({"COM0:", "0", "8", "1", "0", "Y", "Y", "Y", "Y", "Hi " + seq + " there",
              "\x1b"
              "cTown\x7f",
              "1", "1", "", "55"}),
       "Hi  [;;;;;;;;;;;;;;;;;;;;m there", "", "", "", "cTown"},
      {"DORINFO", DropFileKind::DorInfo,
       lines({"My\x1b[2J BBS", "Sys\r", "Op\x0c", "COM0", "0 BAUD,N,8,1", "0", "JOE\x1b", "BL\tOW",
              std::string("To\0wn", 5), "1", "10", "20", "-1"}),
       "JOE BL OW", "", "My [2J BBS", "Sys Op", "To wn"},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::optional<DropFileInfo> info = parseDropFile(c.kind, c.text, 1, error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->userName, c.userName);
    EXPECT_EQ(info->alias, c.alias);
    EXPECT_EQ(info->bbsName, c.bbsName);
    EXPECT_EQ(info->sysopName, c.sysopName);
    EXPECT_EQ(info->location, c.location);
  }
  std::string error;
  EXPECT_FALSE(parseDropFile(DropFileKind::DoorSys,
                             lines({"COM0:", "0", "8", "1", "0", "Y", "Y", "Y", "Y", "\x1b\x1b"}),
                             1, error));
  EXPECT_EQ(error, "the drop file gives no caller name");
}

TEST(DropFile, RefusesAFileWithoutACallerName) {
  const struct {
    DropFileKind kind;
    std::string text;
  } table[] = {
      {DropFileKind::Door32Sys, ""},
      {DropFileKind::Door32Sys, lines({"2", "5", "0", "x", "1", "", ""})},
      {DropFileKind::DoorSys, lines({"COM1:", "0", "0", "1"})},
      {DropFileKind::DorInfo, std::string("\x1a garbage")},
      {DropFileKind::DorInfo, std::string(5000, '\n')},
  };
  for (const auto &c : table) {
    std::string error;
    EXPECT_FALSE(parseDropFile(c.kind, c.text, 1, error));
    EXPECT_NE(error, "");
  }
}

TEST(DropFile, FindsFilesIgnoringCaseAndPrefersTheNodesDorInfo) {
  test::TempDir dir;
  std::string error;
  EXPECT_FALSE(loadDropFile(dir.path(), 0, error));
  EXPECT_EQ(error, "") << "no drop file is not an error of a file";

  dir.write("dorinfo1.def", dorInfo("1", "11"));
  dir.write("DorInfo3.Def", dorInfo("0", "33"));
  const struct {
    int node;
    int minutes;
    int parsedNode;
  } table[] = {{3, 33, 3}, {2, 11, 1}, {0, 11, 1}};
  for (const auto &c : table) {
    std::optional<DropFileInfo> info = loadDropFile(dir.path(), c.node, error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->kind, DropFileKind::DorInfo);
    EXPECT_EQ(info->minutesLeft, c.minutes) << "node " << c.node;
    EXPECT_EQ(info->node, c.parsedNode);
  }

  // A newer DOOR32.SYS (lower-case name) wins over the older DORINFO files.
  dir.age("dorinfo1.def", 600);
  dir.age("DorInfo3.Def", 600);
  dir.write("door32.sys", door32("0", "0", "Newest Caller", "50", "1", "4"));
  std::optional<DropFileInfo> info = loadDropFile(dir.path(), 3, error);
  ASSERT_TRUE(info) << error;
  EXPECT_EQ(info->kind, DropFileKind::Door32Sys);
  EXPECT_EQ(info->userName, "Newest Caller");
  EXPECT_EQ(info->path, dir.file("door32.sys"));

  // A newer DOOR.SYS wins over a stale DOOR32.SYS.
  dir.age("door32.sys", 300);
  dir.write("DOOR.SYS", doorSys(52));
  info = loadDropFile(dir.path(), 3, error);
  ASSERT_TRUE(info) << error;
  EXPECT_EQ(info->kind, DropFileKind::DoorSys);
}

TEST(DropFile, ReadsTheFileAPlaceholderNames) {
  // Some BBSes hand the door the drop file's full path rather than its directory. The file
  // named is read even when a newer drop file of another kind lies beside it.
  test::TempDir dir;
  dir.write("door32.sys", door32("2", "7", "Socket Caller", "50", "1", "4"));
  dir.write("Door.Sys",
            lines({"COM0:", "0", "0", "2", "0", "0", "0", "0", "0", "Pipe Caller"}, "\n"));
  dir.write("DORINFO5.DEF", dorInfo("1", "11"));
  dir.write("DORINFO.DEF", dorInfo("1", "12"));
  dir.write("NOTES.TXT", "hello\n");
  const struct {
    const char *name;
    DropFileKind kind;
    std::string userName;
    int node; // the node the caller gets from the file (or the hint 9)
  } table[] = {
      {.name = "door32.sys",
       .kind = DropFileKind::Door32Sys,
       .userName = "Socket Caller",
       .node = 4},
      {.name = "Door.Sys", .kind = DropFileKind::DoorSys, .userName = "Pipe Caller", .node = 2},
      {.name = "DORINFO5.DEF", .kind = DropFileKind::DorInfo, .userName = "JOE BLOW", .node = 5},
      {.name = "DORINFO.DEF", .kind = DropFileKind::DorInfo, .userName = "JOE BLOW", .node = 9},
  };
  for (const auto &c : table) {
    SCOPED_TRACE(c.name);
    dir.age(c.name, 600); // older than the others: the name decides, not the time
    std::string error;
    std::optional<DropFileInfo> info = loadDropFileAt(dir.file(c.name), 9, error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->kind, c.kind);
    EXPECT_EQ(info->userName, c.userName);
    EXPECT_EQ(info->node, c.node);
    EXPECT_EQ(info->path, dir.file(c.name));
  }
  for (const char *bad : {"NOTES.TXT", "DORINFOX.DEF", "missing/DOOR.SYS"}) {
    SCOPED_TRACE(bad);
    std::string error;
    EXPECT_FALSE(loadDropFileAt(dir.file(bad), 0, error));
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

TEST(DropFile, ReportsAnUnusableFile) {
  test::TempDir dir;
  dir.write("DOOR32.SYS", lines({"2", "5"}));
  std::string error;
  EXPECT_FALSE(loadDropFile(dir.path(), 0, error));
  EXPECT_NE(error.find("DOOR32.SYS"), std::string::npos) << error;

  dir.write("DOOR32.SYS", std::string(200000, 'x'));
  EXPECT_FALSE(loadDropFile(dir.path(), 0, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST(DropFile, VerboseDumpNamesTheFields) {
  std::string error;
  std::optional<DropFileInfo> info = parseDropFile(
      DropFileKind::Door32Sys, door32("2", "5", "John Smith", "45", "1", "3"), 0, error);
  ASSERT_TRUE(info);
  const std::string dump = describeDropFile(*info);
  for (const char *text : {"John Smith", "telnet socket, handle 5", "45", "ANSI", "Node:"}) {
    EXPECT_NE(dump.find(text), std::string::npos) << text << " in\n" << dump;
  }
}

} // namespace
} // namespace gp
