// The door launched the way each BBS of the README's guides launches a native Linux door. The
// command line is read from the guide itself ("Guides per BBS" in README.md), exactly as printed,
// with the BBS's placeholders filled in its own way and the example paths of the guide replaced
// by the test's: its game directory, and the directory of the programs under test where the
// guide says /usr/bin (the build's, or an installed package's). What is not in the guide comes
// from the table below: the drop file the BBS writes (kind, line ends), the connection (a socket
// handle in DOOR32.SYS, or standard input/output on a pseudo-terminal the BBS leaves in cooked
// mode) and what it does when the caller hangs up (the line closed, SIGHUP or both, then SIGTERM
// after its grace period).
#pragma once

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e::launch {

using Clock = std::chrono::steady_clock;

inline std::string lfOnly(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r')
      out += c;
  }
  return out;
}

inline void replaceAll(std::string &s, const std::string &from, const std::string &to) {
  if (from.empty())
    return;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// One returning player in slot 0 of the user and score files, today's maintenance done.
inline void storePlayer(const GameDir &dir, const std::string &bbsName) {
  storePlayers(dir, {returningPlayer(bbsName, "Razor")});
}

// DOOR32.SYS with comm type 2 and the socket handle; DOOR32.SYS with comm type 0 (the door talks
// on standard input/output) while line 2 still names the BBS's socket; DOOR.SYS.
enum class DropKind { Door32Socket, Door32Stdio, DoorSys };
enum class LineEnds { CrLf, Lf };

struct Launch {
  const char *bbs; // the guide's heading
  Connection connection;
  DropKind drop;
  LineEnds lineEnds;
  bool lineClosedFirst;            // on hang-up the line is gone before the first signal
  bool sighup;                     // the hang-up signals the door (else the BBS only waits for it)
  std::chrono::milliseconds grace; // how long the BBS waits after the hang-up before SIGTERM
};

inline const Launch kLaunches[] = {
    // DOOR32.SYS with the socket handle, the command line split into words and the program
    // started directly in its start-up directory with standard input/output on /dev/null; on
    // hang-up the socket closes and the BBS waits for the door without signalling it.
    {"Synchronet", Connection::Socket, DropKind::Door32Socket, LineEnds::CrLf, true, false,
     std::chrono::milliseconds{10000}},
    // Standard input/output redirected to a pseudo-terminal, the command line run by /bin/sh,
    // a watchdog that signals the door while the terminal is still open.
    {"Mystic", Connection::Pty, DropKind::DoorSys, LineEnds::Lf, false, true,
     std::chrono::milliseconds{5000}},
    // A pseudo-terminal spawned directly with the door's working directory; on hang-up the BBS
    // sends SIGHUP to the door's own process (not its group) while the terminal is still open,
    // and nothing after it (the SIGTERM of the test only ends a door that failed it).
    {"ENiGMA", Connection::Pty, DropKind::DoorSys, LineEnds::CrLf, false, true,
     std::chrono::milliseconds{5000}},
    // A chain in STDIO mode: DOOR32.SYS written with Unix line ends and comm type 0 (its line 2
    // names the BBS's own socket), named by its full path; the command line run by bash on a
    // pseudo-terminal in cooked mode; on hang-up the BBS closes the terminal (the kernel's SIGHUP)
    // and waits for the door without ever sending SIGTERM.
    {"WWIV", Connection::Pty, DropKind::Door32Stdio, LineEnds::Lf, true, true,
     std::chrono::milliseconds{5000}},
};

inline constexpr int kNode = 3;

// The text of the README's guide for a BBS: from its "### " heading to the next heading.
inline std::string guideText(std::string_view bbs) {
  std::ifstream in(std::string(GP_SOURCE_DIR) + "/README.md");
  std::string text, line;
  bool inGuide = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ") || line.starts_with("### ")) {
      if (inGuide)
        break;
      inGuide = line.starts_with("### " + std::string(bbs));
      continue;
    }
    if (inGuide)
      text += line + "\n";
  }
  return text;
}

// The first capture of pattern in text, or "".
inline std::string firstMatch(const std::string &text, const std::string &pattern) {
  std::smatch m;
  const std::regex re(pattern, std::regex::multiline);
  return std::regex_search(text, m, re) ? m[1].str() : std::string();
}

// How the BBS starts the door according to its guide: the program and its arguments, and a
// script the guide has the sysop write first (WWIV). Placeholders are filled in the BBS's way:
// the drop file's directory with a trailing slash, its full path, the node number.
struct GuideCommand {
  std::string program;
  std::vector<std::string> args;
  std::string scriptPath, scriptText;
  std::string problem; // what was not found in the guide
};

// programDir: where the programs under test are, put where the guide says /usr/bin.
inline GuideCommand guideCommand(std::string_view bbs, const GameDir &dir,
                                 const std::string &dropFile, const std::string &programDir) {
  const std::string guide = guideText(bbs);
  const std::string node = std::to_string(kNode);
  const std::string dropDir = dir.dropDir() + "/";
  GuideCommand c;
  // Replaces the guide's example paths by the test's.
  auto localise = [&](std::string s, const std::string &guideDir) {
    replaceAll(s, guideDir, dir.path());
    replaceAll(s, "/usr/bin/", programDir + "/");
    return s;
  };
  if (bbs == "Synchronet") {
    const std::string startDir = firstMatch(guide, R"(^\s+Start-up Directory\s+(\S+)\s*$)");
    std::string line = firstMatch(guide, R"(^\s+Command Line\s+(.+?)\s*$)");
    if (startDir.empty() || line.empty())
      c.problem = "no Start-up Directory or Command Line in the Synchronet guide";
    replaceAll(line, "%N", dropDir);
    replaceAll(line, "%n", dropDir);
    replaceAll(line, "%#", node);
    replaceAll(line, "%f", dropFile);
    std::istringstream words(localise(line, startDir));
    for (std::string w; words >> w;)
      (c.program.empty() ? c.program : c.args.emplace_back()) = w;
  } else if (bbs == "Mystic") {
    std::string line = firstMatch(guide, R"(^    (cd \S+ && .+?)\s*$)");
    const std::string guideDir = firstMatch(line, R"(^cd (\S+))");
    if (line.empty())
      c.problem = "no command line in the Mystic guide";
    replaceAll(line, "%P", dropDir);
    replaceAll(line, "%N", node);
    c.program = "/bin/sh";
    c.args = {"-c", localise(line, guideDir)};
  } else if (bbs == "ENiGMA") {
    const std::string cmd = firstMatch(guide, R"(^\s+cmd:\s*(\S+)\s*$)");
    const std::string args = firstMatch(guide, R"(^\s+args:\s*\[(.*)\]\s*$)");
    const std::string cwd = firstMatch(guide, R"(^\s+cwd:\s*(\S+)\s*$)");
    if (cmd.empty() || cwd.empty())
      c.problem = "no cmd or cwd in the ENiGMA guide";
    c.program = localise(cmd, cwd);
    const std::regex quoted("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted);
         it != std::sregex_iterator(); ++it) {
      std::string a = (*it)[1].str();
      replaceAll(a, "{dropFilePath}", dropFile);
      replaceAll(a, "{node}", node);
      c.args.push_back(localise(a, cwd));
    }
  } else if (bbs == "WWIV") {
    std::string line = firstMatch(guide, R"(^\s+B\) Filename\s+(.+?)\s*$)");
    const size_t shebang = guide.find("    #!/bin/sh\n");
    if (line.empty() || shebang == std::string::npos) {
      c.problem = "no Filename or script in the WWIV guide";
      return c;
    }
    // The script: the indented lines from "#!/bin/sh" to the blank line after them.
    std::istringstream rest(guide.substr(shebang));
    for (std::string l; std::getline(rest, l) && l.starts_with("    ");)
      c.scriptText += l.substr(4) + "\n";
    const std::string guideDir = firstMatch(c.scriptText, R"(cd (\S+))");
    const std::string guideScript = firstMatch(line, R"(^(\S+))");
    c.scriptPath = localise(guideScript, guideDir);
    c.scriptText = localise(c.scriptText, guideDir);
    replaceAll(line, "%E", dropFile);
    replaceAll(line, "%N", node);
    c.program = "/bin/bash";
    c.args = {"-c", localise(line, guideDir)};
  } else {
    c.problem = "no guide for " + std::string(bbs);
  }
  return c;
}

// The drop file written as the BBS writes it, the guide's script in place, and the door's
// start as the guide gives it. *problem says what the guide lacks (empty when all is there).
inline DoorSpec launchSpec(const GameDir &dir, const Launch &l, const std::string &programDir,
                           std::string *problem = nullptr) {
  DoorSpec doorSpec;
  doorSpec.connection = l.connection;
  Caller caller;
  caller.name = "Mary Smith";
  caller.node = kNode;
  std::string dropName;
  std::string text;
  if (l.drop == DropKind::Door32Socket) {
    dropName = "door32.sys";
    text = door32Sys(2, doorSpec.socketFd, caller);
  } else if (l.drop == DropKind::Door32Stdio) {
    constexpr int kBbsSocket = 7; // a descriptor the door does not have: it must not be used
    dropName = "door32.sys";
    text = door32Sys(0, kBbsSocket, caller);
  } else {
    dropName = "DOOR.SYS";
    text = doorSys(caller);
  }
  dir.writeDrop(dropName, l.lineEnds == LineEnds::Lf ? lfOnly(text) : text);
  const GuideCommand c = guideCommand(l.bbs, dir, dir.dropDir() + "/" + dropName, programDir);
  if (problem)
    *problem = c.problem;
  if (!c.scriptPath.empty()) {
    std::ofstream(c.scriptPath) << c.scriptText;
    ::chmod(c.scriptPath.c_str(), 0755);
  }
  doorSpec.program = c.program;
  doorSpec.args = c.args;
  // A BBS that runs the door on standard input/output translates code page 437 for its callers.
  if (l.connection == Connection::Pty)
    doorSpec.charset = Charset::Cp437;
  return doorSpec;
}

} // namespace gp::e2e::launch
