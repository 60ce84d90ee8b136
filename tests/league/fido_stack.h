// A FidoNet system of the tests, built from Debian's own programs: the crashmail tosser (packs
// the netmail directory's outgoing *.msg files into a BinkleyTerm-style outbound and tosses
// arriving packets back into *.msg netmail) and the binkd mailer (carries the outbound to the
// other systems over binkp on the loopback interface). Each system lives under one root:
//   netmail/  the *.msg netmail directory the league reads and writes
//   in/ tin/  the mailer's inbound and its partial files
//   in-Z.N.N/ the inbound box of one link (each link has its own, so that two links' packets
//             of the same name never meet), in-unknown/ the box of callers without a password
//   out/      the outbound (packets and flow files)
//   tmp/ bad/ the tosser's work and bad-message directories
// The tools' own output goes to log files under the root, shown when a test fails.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/league/league_fixture.h"

namespace gp::testing {

// The full path of an installed program, looked up in PATH and in the system's sbin folders
// (binkd lives in /usr/sbin, which a test runner's PATH may lack); empty when it is not there.
inline std::string findProgram(std::string_view name) {
  std::string dirs = "/usr/local/sbin:/usr/sbin:/sbin";
  if (const char *path = std::getenv("PATH"))
    dirs = std::string(path) + ":" + dirs;
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + std::string(name);
    struct stat st {};
    if (end > start && ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

// Starts program with args, standard input at /dev/null, standard output and error appended to
// logPath. The child's process id, or -1.
inline pid_t startTool(const std::string &program, const std::vector<std::string> &args,
                       const std::string &logPath) {
  std::vector<std::string> copies = args;
  std::vector<char *> argv{const_cast<char *>(program.c_str())};
  for (std::string &a : copies)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || log < 0)
      ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Runs program to its end: its exit status, 127 when it could not run, 128 when a signal
// ended it.
inline int runTool(const std::string &program, const std::vector<std::string> &args,
                   const std::string &logPath) {
  const pid_t pid = startTool(program, args, logPath);
  if (pid < 0)
    return 127;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid)
    return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A loopback TCP port that nothing listens on at this moment.
inline uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// True once something accepts connections on the loopback port.
inline bool loopbackAccepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Another system this one exchanges netmail with directly: its address (zone:net/node), the
// loopback port its mailer listens on (0 where no mailer is used) and the password of the link
// (binkd's session password and crashmail's packet password, at most 8 characters; empty: none).
struct FidoPeer {
  std::string address;
  uint16_t port = 0;
  std::string password;
};

// "in-21.3077.2": the name of a link's inbound box.
inline std::string inboxName(const std::string &address) {
  std::string name = "in-" + address;
  std::replace(name.begin(), name.end(), ':', '.');
  std::replace(name.begin(), name.end(), '/', '.');
  return name;
}

struct FidoSystem {
  std::string root;
  std::string address;         // zone:net/node
  std::vector<FidoPeer> peers; // as the mailer's configuration has them

  std::string netmail() const { return root + "/netmail"; }
  std::string dir(std::string_view name) const { return root + "/" + std::string(name); }
  std::string tosserLog() const { return root + "/crashmail.out"; }
  std::string mailerLog() const { return root + "/binkd.out"; }

  void makeDirectories() const {
    for (const char *d : {"netmail", "in", "in-unknown", "tin", "out", "tmp", "bad"})
      std::filesystem::create_directories(dir(d));
  }

  // Waits (up to five seconds) until the mailer has no file half received: a calling mailer ends
  // when its session is over, but the answering one moves what it received out of its partial
  // files (tin/) into the inbound boxes a moment later, which on a busy machine may be after the
  // tosser has looked. True when nothing is left there.
  bool receivedWhole() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::error_code ec;
      if (std::filesystem::is_empty(dir("tin"), ec) || ec)
        return true;
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The inbound directories the tosser must toss: the mailer's inbound, every link's box and
  // the box of callers without a password.
  std::vector<std::string> inboxes() const {
    std::vector<std::string> boxes = {dir("in-unknown")};
    for (const FidoPeer &p : peers)
      boxes.push_back(dir(inboxName(p.address)));
    return boxes;
  }

  // crashmail.prefs: this system's address, the netmail directory as its NETMAIL area, each
  // peer routed directly (netmail goes out unpacked as a packet in the outbound).
  std::string writeTosserConfig(const std::vector<FidoPeer> &peers) const {
    const std::string aka = address + ".0";
    std::string prefs = "SYSOP \"Sysop\"\n"
                        "LOGFILE \"" +
                        dir("crashmail.log") +
                        "\"\n"
                        "LOGLEVEL 3\n"
                        "DUPEFILE \"" +
                        dir("dupes") +
                        "\" 200\n"
                        "DEFAULTZONE 21\n"
                        "INBOUND \"" +
                        dir("in") + "\"\nOUTBOUND \"" + dir("out") + "\"\nTEMPDIR \"" + dir("tmp") +
                        "\"\nCREATEPKTDIR \"" + dir("tmp") + "\"\nPACKETDIR \"" + dir("out") +
                        "\"\nSTATSFILE \"" + dir("stats") + "\"\nAKA " + aka +
                        "\nDOMAIN \"FidoNet\"\n";
    for (const FidoPeer &p : peers)
      prefs += "NODE " + p.address + ".0 \"\" \"" + p.password + "\"\nROUTE \"" + p.address +
               ".*\" \"" + p.address + ".0\" " + aka + "\n";
    prefs += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + netmail() + "\"\nAREA \"BAD\" " + aka +
             " MSG \"" + dir("bad") + "\"\n";
    const std::string path = dir("crashmail.prefs");
    writeFile(path, prefs);
    return path;
  }

  // binkd.cfg: the outbound of zone 21 that crashmail fills, listening on the loopback port,
  // each peer at its loopback port with its password and its own inbound box; callers without a
  // password land in in-unknown. Remembers the peers (their boxes are tossed).
  std::string writeMailerConfig(uint16_t port, const std::vector<FidoPeer> &links) {
    peers = links;
    std::string cfg =
        "log " + dir("binkd.log") + "\nloglevel 4\nconlog 0\n" + "domain fidonet " + dir("out") +
        " 21\naddress " + address + "@fidonet\nsysname \"" + address + "\"\nsysop \"Sysop\"\n" +
        "location \"Loopback\"\nnodeinfo \"TCP,BINKP\"\nlisten 127.0.0.1:" + std::to_string(port) +
        "\ninbound " + dir("in") + "\ninbound-nonsecure " + dir("in-unknown") + "\ntemp-inbound " +
        dir("tin") + "\n";
    for (const FidoPeer &p : peers) {
      const std::string box = dir(inboxName(p.address));
      std::filesystem::create_directories(box);
      cfg += "node " + p.address + "@fidonet 127.0.0.1:" + std::to_string(p.port) + " " +
             (p.password.empty() ? std::string("-") : p.password) + " - - " + box + "\n";
    }
    const std::string path = dir("binkd.cfg");
    writeFile(path, cfg);
    return path;
  }

  // What the tools said, for a failure message.
  std::string logs() const {
    return "--- " + address + " crashmail:\n" + readFile(dir("crashmail.log")) +
           readFile(tosserLog()) + "--- " + address + " binkd:\n" + readFile(dir("binkd.log")) +
           readFile(mailerLog());
  }
};

// A binkd server of one system, listening until the object ends.
class MailerServer {
public:
  MailerServer() = default;
  MailerServer(const MailerServer &) = delete;
  MailerServer &operator=(const MailerServer &) = delete;
  ~MailerServer() { stop(); }

  // Starts `binkd -s config` and waits (up to five seconds) until it accepts on port. False when
  // it did not; it is stopped then.
  bool start(const std::string &binkd, const FidoSystem &system, const std::string &config,
             uint16_t port) {
    pid_ = startTool(binkd, {"-s", config}, system.mailerLog());
    if (pid_ < 0)
      return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (loopbackAccepts(port))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
  }

  void stop() {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
};

} // namespace gp::testing
