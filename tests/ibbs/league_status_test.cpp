// gpibbs -STATUS, the league's report, run as the sysop runs it: the real gpibbs in a scratch game
// directory of the test league (us 1:2/3, members 1:2/4 A, 1:2/5 B and 1:2/40 C) with a log, a
// GPPEERS.DAT and a netmail directory prepared for each case. The report reads them and changes
// nothing.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/game_log.h"
#include "common/news_record.h"
#include "ibbs/gpibbs.h"
#include "league/league_messages.h"
#include "tests/ibbs/run_gpibbs.h"
#include "tests/league/exchange_fixture.h"

namespace gp::ibbs {
namespace {

using namespace gp::testing;
using namespace gp::league;

constexpr std::string_view kPeerC = "1:2/40"; // its address starts with A's
// This address has no LinkWith line in kNodeList, so traffic from it must land in the kOutside
// block and not under a member.
constexpr std::string_view kOutsider = "1:2/9";
// The InterBBS line switches the league on and the number ties the scratch game to the league's
// messages: mail tagged for game 8 is ignored by this game 7.
const std::string kGameConfig = "InterBBS\nInterBBSGameNumber 7\n";
// The cases on INTERBBS.CFG rewrite this text with one line missing or changed, so each gets one
// problem out of an otherwise complete set-up. NetmailDir is relative to the game directory.
const std::string kInterBbsConfig = "SystemAddress 1:2/3\nNetmailDir netmail\nOperatorAddress "
                                    "1:2/1\n";
// Only A has a LinkLocation, which is why its heading in the report is "1:2/4  A, Old Gary" while
// those of B and C end after the name.
const std::string kNodeList = "LinkWith 1:2/3\nLinkName Us\nLinkWith 1:2/4\nLinkName A\n"
                              "LinkLocation Old Gary\nLinkWith 1:2/5\nLinkName B\n"
                              "LinkWith 1:2/40\nLinkName C\n";

std::tm localOf(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// "YYYY-MM-DD HH:MM", as the report dates what it read.
std::string stamp(std::time_t t) {
  char text[32];
  const std::tm local = localOf(t);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Sets access and modification time alike, to the whole second. An ASSERT returns only from this
// helper, so a failure is recorded but the caller carries on.
void setFileTime(const std::string &path, std::time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// One scratch game for one case. The constructor writes a set-up without problems and no log; a
// case then adds traffic or spoils one file before gpibbs runs.
struct StatusGame : Member {
  StatusGame() : now(std::time(nullptr)) {
    writeFile(file("GP3077.CFG"), kGameConfig);
    writeFile(file("INTERBBS.CFG"), kInterBbsConfig);
    writeFile(file("GPNODE.LST"), kNodeList);
  }
  // Counts in spans of 24 hours, not calendar days, and takes fractions: 4.1 days is 354240
  // seconds, which the report gives as "4 days" because it drops the fraction.
  std::time_t daysAgo(double days) const { return now - static_cast<std::time_t>(days * 86400); }
  // A line of the sysop's log as gpibbs or a node writes it.
  void log(std::time_t when, std::string_view text, std::string_view source = "gpibbs") {
    const std::string path = file("GP3077.LOG");
    // Appends by rewriting the whole file, so lines stand in the order of the calls. The cases log
    // their oldest line first, as a real log grows.
    writeFile(path, readFile(path) + formatLogLine(localOf(when), source, text));
  }
  // A message of type from `from` waiting here since `since`; its file name.
  std::string waiting(std::string_view type, std::string_view from, std::time_t since) {
    // The listing must be taken before the message is written, since dated() finds the new file by
    // comparing the directory with it. The payload is zero bytes whatever the type.
    const std::vector<std::string> before = dir.messages();
    receive(type, from, std::array<uint8_t, NewsEntry::kSize>{});
    return dated(before, since);
  }
  // This system's message of type to `to`, written at `since`; its file name.
  std::string outgoing(std::string_view type, std::string_view to, std::time_t since) {
    const std::vector<std::string> before = dir.messages();
    // sendToNode is not told the type; the tag carries it, so it has to be set before the send. It
    // stays set until the next call changes it.
    config.tag = leagueTag(kGame, type);
    EXPECT_EQ(netmail.sendToNode(to, std::array<uint8_t, NewsEntry::kSize>{}), IbbsStatus::kOk);
    return dated(before, since);
  }
  // The message written since `before` was listed, given the file time `since`.
  std::string dated(const std::vector<std::string> &before, std::time_t since) {
    // Expects one new file since the listing: the first name not in `before` is taken as the
    // message, and a second new one would keep its own time.
    for (const std::string &name : dir.messages())
      if (std::find(before.begin(), before.end(), name) == before.end()) {
        setFileTime(dir.netmail() + "/" + name, since);
        return name;
      }
    // ADD_FAILURE is used because an ASSERT cannot stand in a function that returns a value. The
    // case goes on with an empty name, already marked as failed.
    ADD_FAILURE() << "no message written";
    return "";
  }
  // Sets bits in the attribute of a message file, keeping its time.
  void setAttribute(const std::string &name, uint16_t bits) {
    const std::string path = dir.netmail() + "/" + name;
    // The time is read before the rewrite because writeFile renews it, and the report takes a
    // message's age from the file time. Whole seconds are enough, as setFileTime stores no
    // fraction.
    struct stat st {};
    ::stat(path.c_str(), &st);
    std::string bytes = readFile(path);
    // The new bits are added to those already set, then stored low byte first: 0x0104 becomes 04
    // at offset 186 and 01 at 187.
    const uint16_t attribute = static_cast<uint16_t>(headerOf(bytes).attribute | bits);
    bytes[186] = static_cast<char>(attribute & 0xFF);
    bytes[187] = static_cast<char>(attribute >> 8);
    writeFile(path, bytes);
    setFileTime(path, st.st_mtime);
  }

  // Read once, so the times put in the log and those in the expected lines come from the same
  // instant, even if the clock passes into another minute while the case is prepared.
  std::time_t now;
};

// The report's blocks: each line that starts in the first column opens one ("This system:",
// "1:2/4  A, Old Gary", "Outside the node list:"), holding the indented lines below it.
std::map<std::string, std::vector<std::string>> blocks(const std::string &report) {
  std::map<std::string, std::vector<std::string>> out;
  std::string current;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.empty())
      continue;
    // Indexing with the heading creates its entry at once, so a block without indented lines is
    // still found; Expect with an empty line relies on that. A heading that appears twice gathers
    // its lines in one entry.
    if (line[0] != ' ')
      out[current = line];
    else
      out[current].push_back(line);
  }
  return out;
}

// What a game directory holds: every file with its bytes and time, every directory.
std::map<std::string, std::string> snapshot(const std::string &root) {
  std::map<std::string, std::string> files;
  // The iterator does not yield the root itself, so the root's own mode and time are not compared;
  // a file added to it or removed from it still shows as a changed set of keys.
  for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("."))
      continue; // the harness's own output files
    // lstat describes a link itself and not its target.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    // The mode covers file type and permissions. The nanoseconds reveal a file rewritten with the
    // same bytes within the same second, which a comparison of contents would miss.
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode))
      what += " " + readFile(e.path().string());
    files[e.path().string()] = what;
  }
  return files;
}

// Something the report must contain. The line is compared whole, indentation included, but its
// position within the block is not checked.
struct Expect {
  std::string block; // the line that opens the block
  std::string line;  // a line of it, whole (empty: the block is there)
};
// Something the report must not contain. Only the beginning is given, so that a line is caught
// whatever time or count follows. A block that is missing altogether also satisfies it.
struct Absent {
  std::string block;
  std::string start; // no line of the block starts with this
};
struct Expectations {
  std::vector<Expect> lines;
  std::vector<Absent> absent;
};

// The headings are keys into the map from blocks() and must match the report to the character,
// including the two spaces after an address.
const std::string kSystem = "This system:";
const std::string kA = "1:2/4  A, Old Gary";
const std::string kB = "1:2/5  B";
const std::string kC = "1:2/40  C";
const std::string kOutside = "Outside the node list:";

// Each case gets its own game, arranges it, runs -STATUS once and compares the output with the
// lines it expects and those it rules out. To add one, append an entry to `cases`; the loop below
// needs no change.
TEST(LeagueStatus, ReportsEachMemberAndTheOwnSetUp) {
  struct Case {
    const char *name;
    // Returns the expectations instead of holding them as constants, because they contain times
    // and message file names known only once the game is prepared.
    std::function<Expectations(StatusGame &)> arrange;
    // Has gpibbs run as the user nobody when the tests run as root. Root passes permission checks,
    // so a directory closed to writing would otherwise look writable.
    bool asNobody = false;
  };
  // A case of the set-up: a file of the game directory written with content (none: removed),
  // and the problem line it makes.
  const auto setUp = [](std::string name, std::optional<std::string> content, std::string line) {
    // Captures by copy: the returned function runs later in the loop, when the parameters of setUp
    // are gone.
    return [=](StatusGame &g) {
      // An absent content and an empty one differ: the first removes the file, the second would
      // leave it there with nothing in it.
      if (content)
        writeFile(g.file(name), *content);
      else
        std::filesystem::remove(g.file(name));
      return Expectations{{{kSystem, "  problem: " + line}}, {}};
    };
  };
  const Case cases[] = {
      {"a member heard from today, its counts over the last days",
       [](StatusGame &g) {
         // Ten days is outside the 7-day window, so this NEWS is not counted. The two later lines
         // give BBSINFO 1 + 1 = 2 and NEWS 1.
         g.log(g.daysAgo(10), "received from 1:2/4: 1 message (NEWS 1)");
         g.log(g.daysAgo(3), "received from 1:2/4: 2 messages (BBSINFO 1, NEWS 1)");
         g.log(g.now, "received from 1:2/4: 1 message (BBSINFO 1)");
         g.log(g.now, "sent to 1:2/4: 2 messages (BBSINFO 1, NAMELIST 1)");
         // A node's line counts together with those of gpibbs. It has the same time as the line
         // before it but comes later in the file, so MAIL 1 is the last sent. The report lists the
         // types by name, hence MAIL before NAMELIST.
         g.log(g.now, "sent to 1:2/4: 1 message (MAIL 1)", "node 2");
         // 1:2/40 begins with the text 1:2/4. Matching by prefix would add this NEWS to A and make
         // its total 2.
         g.log(g.now, "received from 1:2/40: 1 message (NEWS 1)");
         const std::tm today = localOf(g.now);
         char day[16];
         std::strftime(day, sizeof day, "%Y-%m-%d", &today);
         // The day line is today's, so the sent lines feed the "today" line of each member. Only A
         // has a signs line, so only A's ends with "it signs its messages".
         writeFile(g.file("GPPEERS.DAT"), std::string("day ") + day +
                                              "\nsigns 1:2/4\nsent 1:2/4 BBSINFO 1\n"
                                              "sent 1:2/40 NEWS 1\n");
         const std::string today0 = stamp(g.now);
         return Expectations{
             {{kA, "  received: last " + today0 +
                       " (BBSINFO 1); in the last 7 days: BBSINFO 2, NEWS 1"},
              {kA, "  sent:     last " + today0 +
                       " (MAIL 1); in the last 7 days: BBSINFO 1, MAIL 1, "
                       "NAMELIST 1"},
              {kA, "  today:    BBSINFO 1 (GPPEERS.DAT); it signs its messages"},
              {kC, "  received: last " + today0 + " (NEWS 1); in the last 7 days: NEWS 1"},
              {kC, "  today:    NEWS 1 (GPPEERS.DAT)"},
              {kSystem, "  set-up: nothing wrong found"}},
             {{kA, "  SILENT"}, {kC, "  SILENT"}}};
       }},
      {"members gone silent",
       [](StatusGame &g) {
         // The oldest line of the log. It gives C, which has no line at all, the date the log goes
         // back to; A itself is kept from being silent by its line of one day ago.
         g.log(g.daysAgo(12), "received from 1:2/4: 1 message (NEWS 1)");
         // Between silent and recent: B is reported silent at 4 days, yet the message still counts
         // within the last 7.
         g.log(g.daysAgo(4.1), "received from 1:2/5: 1 message (BBSINFO 1)");
         g.log(g.daysAgo(1), "received from 1:2/4: 1 message (BBSINFO 1)");
         return Expectations{
             {{kB, "  received: last " + stamp(g.daysAgo(4.1)) +
                       " (BBSINFO 1); in the last 7 days: BBSINFO 1"},
              {kB, "  SILENT:   nothing received for 4 days"},
              {kC, "  received: nothing in the log (it goes back to " + stamp(g.daysAgo(12)) + ")"},
              {kC, "  SILENT:   nothing ever received from it in the log"},
              {kSystem, "  silent members: 1:2/5 (B), 1:2/40 (C)"}},
             {{kA, "  SILENT"}}};
       }},
      {"refusals with their reasons, on the member whose address they name",
       [](StatusGame &g) {
         // Nine days old, so it is left out and A shows 1 refusal, not 2.
         g.log(g.daysAgo(9), "refused: League message 2.msg dropped: unsigned NEWS from 1:2/4, a "
                             "member that signs its messages");
         g.log(g.now, "refused: League message 5.msg dropped: unsigned MAIL from 1:2/40, a member "
                      "that signs its messages");
         // Two members are named here. The refusal belongs to A, where the message came from, and
         // not to B, which it only claims as sender; B must have no refused line.
         g.log(g.now, "refused: BBSINFO naming sender \"1:2/5\" came from 1:2/4.0; dropped");
         g.log(g.now, "refused: League message 7.msg dropped: NEWS from 1:2/9.0, a system that is "
                      "not in the node list (GPNODE.LST)");
         // B is named again, but the mail came from 1:2/7, which is not in the node list, so it
         // goes to the outside block. Together with the NEWS from 1:2/9.0 that makes 2.
         g.log(g.now,
               "refused: League mail for Joe from 1:2/5 at 1:2/7, not this system's "
               "address; dropped",
               "node 1");
         const std::string t = stamp(g.now);
         return Expectations{
             {{kC, "  refused:  1 in the last 7 days:"},
              {kC, "    " + t + " unsigned MAIL from 1:2/40, a member that signs its messages"},
              {kA, "  refused:  1 in the last 7 days:"},
              {kA, "    " + t + " BBSINFO naming sender \"1:2/5\" came from 1:2/4.0; dropped"},
              {kOutside, "  refused:  2 in the last 7 days:"},
              {kOutside, "    " + t +
                             " League mail for Joe from 1:2/5 at 1:2/7, not this "
                             "system's address; dropped"},
              {kOutside, "    " + t +
                             " NEWS from 1:2/9.0, a system that is not in the node "
                             "list (GPNODE.LST)"}},
             {{kB, "  refused"}}};
       }},
      {"messages waiting in the netmail directory, with their age",
       [](StatusGame &g) {
         const std::string oldest = g.waiting(kTypeBbsInfo, kPeerA, g.daysAgo(2.1));
         g.waiting(kTypeNews, kPeerA, g.daysAgo(0.05));
         // At 5 days this would be the oldest and raise A's count to 3. The received bit set next
         // takes it out, leaving 2 messages with the oldest at 2.1 days, shown as "2 days".
         const std::string taken = g.waiting(kTypeNews, kPeerA, g.daysAgo(5));
         g.setAttribute(taken, kAttrReceived); // taken already, kept (EraseOnReceive No)
         // Five hours and about 14 minutes, shown as "5 hours": below a day the age is given in
         // hours, again rounded down.
         const std::string outsider = g.waiting(kTypeNews, kOutsider, g.daysAgo(5.0 / 24 + 0.01));
         // Another game's message: not this league's.
         InterBbsConfig other = g.dir.config(std::string(kPeerB), leagueTag(8, kTypeNews));
         // B is the sender and has no other message waiting here, so if the game number were not
         // checked, a "waiting" line would appear under B, which the case rules out.
         Random random;
         Netmail sender(other, random);
         EXPECT_EQ(sender.sendToNode(kUs, std::array<uint8_t, NewsEntry::kSize>{}),
                   IbbsStatus::kOk);
         // Its header date as a peer wrote it, with a terminal control in it.
         const std::string odd = g.waiting(kTypeNews, kPeerC, g.daysAgo(1.5));
         std::string bytes = readFile(g.dir.netmail() + "/" + odd);
         // Overwrites "14 M" of the date with four bytes, so nothing after it moves. The report
         // must print the escape byte as a space: "dated", its own space, then " [2Jar 26
         // 09:05:07".
         bytes.replace(144, 4, "\x1b[2J");
         writeFile(g.dir.netmail() + "/" + odd, bytes);
         // Writing the file renewed its time, so the age of 1.5 days has to be set again; it is
         // shown as "1 day".
         setFileTime(g.dir.netmail() + "/" + odd, g.daysAgo(1.5));
         const std::string unsent = g.outgoing(kTypeBbsInfo, kPeerB, g.daysAgo(3.5 / 24));
         // Already marked as sent, so it is not counted as unsent. Without the mark B would show 2
         // messages, the oldest for 3 days and not 3 hours.
         g.setAttribute(g.outgoing(kTypeBbsInfo, kPeerB, g.daysAgo(3)), kAttrSent);
         return Expectations{
             {{kA, "  waiting:  2 messages from it in the netmail directory (BBSINFO 1, NEWS 1), "
                   "the oldest for 2 days (" +
                       oldest +
                       ", dated 14 Mar 26  09:05:07); does gpibbs -IBBSI run after every toss?"},
              {kC, "  waiting:  1 message from it in the netmail directory (NEWS 1), the oldest "
                   "for 1 day (" +
                       odd +
                       ", dated  [2Jar 26  09:05:07); does gpibbs -IBBSI run after every "
                       "toss?"},
              {kB, "  unsent:   1 message for it not yet packed by the mailer (BBSINFO 1), the "
                   "oldest for 3 hours (" +
                       unsent + ", dated 14 Mar 26  09:05:07)"},
              {kOutside, "  waiting:  1 message from 1:2/9 in the netmail directory (NEWS 1), the "
                         "oldest for 5 hours (" +
                             outsider + ", dated 14 Mar 26  09:05:07)"}},
             {{kB, "  waiting"}, {kA, "  unsent"}}};
       }},
      {"errors of the runs",
       [](StatusGame &g) {
         // Eight days old and so outside the window: the report counts 1 error and not 2.
         g.log(g.daysAgo(8), "error: an old one");
         // Names B, but an error of our own runs belongs to the block of this system. The line
         // comes from a node, and those count as well.
         g.log(g.now,
               "error: the MAIL message to 1:2/5 was not sent: it could not be written in "
               "the netmail directory \"netmail\"",
               "node 4");
         return Expectations{{{kSystem, "  errors: 1 in the last 7 days:"},
                              {kSystem, "    " + stamp(g.now) +
                                            " the MAIL message to 1:2/5 was not sent: it could "
                                            "not be written in the netmail directory \"netmail\""}},
                             {}};
       }},
      {"the league off",
       setUp("GP3077.CFG", "InterBBSGameNumber 7\n",
             "InterBBS is off in GP3077.CFG: no run carries league traffic (add the line "
             "InterBBS)")},
      {"no GP3077.CFG",
       setUp("GP3077.CFG", std::nullopt,
             "InterBBS is off (no GP3077.CFG in the game directory): no run carries league "
             "traffic (add the line InterBBS)")},
      {"no INTERBBS.CFG",
       setUp("INTERBBS.CFG", std::nullopt,
             "no INTERBBS.CFG in the game directory: SystemAddress, NetmailDir and "
             "OperatorAddress are not set")},
      {"no SystemAddress",
       setUp("INTERBBS.CFG", "NetmailDir netmail\nOperatorAddress 1:2/1\n",
             "no SystemAddress in INTERBBS.CFG: this system has no address in the league")},
      {"no netmail directory",
       setUp("INTERBBS.CFG", "SystemAddress 1:2/3\nNetmailDir nowhere\nOperatorAddress 1:2/1\n",
             "the netmail directory \"nowhere\" (NetmailDir of INTERBBS.CFG) is not there: "
             "nothing can be sent or taken (make it, or set NetmailDir to the tosser's netmail "
             "directory)")},
      {"a netmail directory the BBS's user cannot write",
       [](StatusGame &g) {
         // Opens everything to other users first, so that the netmail directory is the one
         // obstacle the run meets. The order matters: the loop also sets netmail to 0755, and the
         // 0555 after it takes the write permission away. The root needs its own chmod because the
         // iterator does not yield it.
         for (const auto &e : std::filesystem::recursive_directory_iterator(g.dir.path()))
           ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
         ::chmod(g.dir.path().c_str(), 0755);
         ::chmod(g.dir.netmail().c_str(), 0555);
         // The run's user: nobody when the tests run as root.
         const passwd *pw = ::getpwuid(::geteuid());
         // A user without a passwd entry gives an empty name here instead of a null pointer being
         // read.
         const std::string who = ::getuid() == 0 ? "nobody" : pw ? pw->pw_name : "";
         return Expectations{
             {{kSystem, "  problem: the netmail directory \"netmail\" cannot be read and written "
                        "by this user (" +
                            who + "): nothing can be sent or taken (give it to the BBS's user)"}},
             {{kSystem, "  set-up: nothing wrong found"}}};
       },
       true},
      {"no node list yet",
       [](StatusGame &g) {
         std::filesystem::remove(g.file("GPNODE.LST"));
         // With no list there are no members, so the heading counts 0 and the block holds just "
         // none".
         return Expectations{{{kSystem, "  problem: no node list yet (GPNODE.LST): the "
                                        "operator's node list arrives with an import, or write "
                                        "one with the members' LinkWith lines"},
                              {"Members (0 besides this system):", "  none"}},
                             {}};
       }},
      {"this system not in the node list",
       [](StatusGame &g) {
         // A is the only entry, and the heading still counts 1 member besides this system,
         // although this system is not listed itself.
         writeFile(g.file("GPNODE.LST"), "LinkWith 1:2/4\nLinkName A\nLinkLocation Old Gary\n");
         return Expectations{{{kSystem, "  problem: this system's address 1:2/3 is not in the "
                                        "node list (GPNODE.LST): the other members do not know "
                                        "it"},
                              {"Members (1 besides this system):", ""},
                              {kA, "  received: nothing in the log"}},
                             {}};
       }},
      {"this system written otherwise in the node list",
       setUp("GPNODE.LST", "LinkWith 1:2/3.0\nLinkWith 1:2/4\n",
             "the node list writes this system as 1:2/3.0 and SystemAddress as 1:2/3: write "
             "them alike, or the exports go to this system too")},
      {"no OperatorAddress",
       setUp("INTERBBS.CFG", "SystemAddress 1:2/3\nNetmailDir netmail\n",
             "no OperatorAddress in INTERBBS.CFG: a node list is taken from any member")},
      {"the operator needs no OperatorAddress",
       [](StatusGame &g) {
         // The same INTERBBS.CFG without OperatorAddress is a problem for an ordinary member; this
         // added line is what makes it acceptable.
         writeFile(g.file("GP3077.CFG"), kGameConfig + "InterBBSOperator\n");
         writeFile(g.file("INTERBBS.CFG"), "SystemAddress 1:2/3\nNetmailDir netmail\n");
         return Expectations{{{kSystem, "  set-up: nothing wrong found"}}, {}};
       }},
      {"no log kept",
       [](StatusGame &g) {
         writeFile(g.file("GP3077.CFG"), kGameConfig + "NoLogFile\n");
         // There is a log with a line from A, and the report must still not use it, because the
         // configuration says that none is kept.
         g.log(g.now, "received from 1:2/4: 1 message (NEWS 1)");
         return Expectations{{{kSystem, "  problem: the runs keep no log (NoLogFile, or LogFile "
                                        "empty): this report has no traffic to show"}},
                             {{kA, "  received: last"}, {kA, "  SILENT"}}};
       }},
      {"no log yet",
       [](StatusGame &) {
         // A game as the constructor leaves it. A missing log is a note and not a problem, and
         // nobody is called silent, since there is no record to judge by.
         return Expectations{{{kSystem, "  set-up: nothing wrong found"},
                              {kSystem, "  note: no sysop's log yet (GP3077.LOG): no run has "
                                        "recorded anything"},
                              {kA, "  received: nothing in the log"}},
                             {{kA, "  SILENT"}}};
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StatusGame game;
    Expectations expect = c.arrange(game);
    // Taken after arrange, so the files the case wrote are part of the state that must stay the
    // same.
    const auto before = snapshot(game.dir.path());
    const Result r = runGpibbs(game.dir.path(), {"-STATUS"}, -1, c.asNobody);
    EXPECT_EQ(r.code, kExitDone);
    EXPECT_EQ(r.err, "");
    // The report changed nothing and left nothing behind (no log line, no run lock).
    EXPECT_EQ(snapshot(game.dir.path()), before);
    EXPECT_TRUE(r.out.starts_with("League status of ")) << r.out;
    // Covers the cases that put outside text into the report, such as the escape byte in a message
    // date. The cast keeps bytes from 0x80 up from counting as negative where char is signed.
    for (char ch : r.out)
      ASSERT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << r.out;
    const auto report = blocks(r.out);
    for (const Expect &e : expect.lines) {
      const auto block = report.find(e.block);
      // An ASSERT, because the iterator is used right after it. It ends the whole test, so the
      // cases that follow do not run.
      ASSERT_NE(block, report.end()) << e.block << " in:\n" << r.out;
      if (!e.line.empty()) {
        EXPECT_NE(std::find(block->second.begin(), block->second.end(), e.line),
                  block->second.end())
            << e.line << "\nin:\n"
            << r.out;
      }
    }
    for (const Absent &a : expect.absent) {
      const auto block = report.find(a.block);
      if (block == report.end())
        continue;
      for (const std::string &line : block->second)
        EXPECT_FALSE(line.starts_with(a.start)) << line << "\nin:\n" << r.out;
    }
    ::chmod(game.dir.netmail().c_str(), 0700);
  }
}

// -STATUS with the steps of a run: the run goes first (and is logged), the report follows and
// shows what the run just did.
TEST(LeagueStatus, FollowsTheRunItIsAskedWith) {
  StatusGame game;
  // Waits in the netmail directory until the -IBBSI step takes it; the log line of that step is
  // what the report then counts.
  game.receive(kTypeNews, kPeerA, std::array<uint8_t, NewsEntry::kSize>{});
  // -STATUS is given first on purpose: the order of the arguments must not decide the order of the
  // work.
  const Result r = runGpibbs(game.dir.path(), {"-STATUS", "-IBBSI"});
  EXPECT_EQ(r.code, kExitDone);
  const size_t run = r.out.find("##> Getting InterBBS Mail");
  const size_t report = r.out.find("League status of 1:2/3 (Us), game 7, on ");
  // Both positions must be valid before they are used: substr with npos would throw instead of
  // failing with the output shown.
  ASSERT_NE(run, std::string::npos) << r.out;
  ASSERT_NE(report, std::string::npos) << r.out;
  EXPECT_LT(run, report);
  // Cuts off what the run printed, so that its lines do not become blocks of the report.
  const auto lines = blocks(r.out.substr(report));
  ASSERT_EQ(lines.count(kA), 1u) << r.out;
  // Only the beginning and the end are compared, because the time between them is the moment the
  // run logged the message, which the test does not know.
  EXPECT_TRUE(lines.at(kA).at(0).starts_with("  received: last ")) << r.out;
  EXPECT_TRUE(lines.at(kA).at(0).ends_with(" (NEWS 1); in the last 7 days: NEWS 1")) << r.out;
  // The run has to log its end as usual, even with a report asked for in the same call.
  EXPECT_NE(readFile(game.file("GP3077.LOG")).find("gpibbs: end: errorlevel 10"),
            std::string::npos);
}

} // namespace
} // namespace gp::ibbs
