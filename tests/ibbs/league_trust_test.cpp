// Who the league believes, through the real gpibbs: messages from systems outside the node
// list, members that lie about where they come from or what they carry, signed members, point
// members behind a tosser, and junk in the netmail directory. Us 1:2/3; members A 1:2/4, B 1:2/5,
// the operator 1:2/9, two points; the outsider 1:2/7.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/news_record.h"
#include "common/typable_text.h"
#include "ibbs/gpibbs.h"
#include "league/league_messages.h"
#include "league/message_ledger.h"
#include "league/peer_ledger.h"
#include "tests/ibbs/run_gpibbs.h"
#include "tests/league/exchange_fixture.h"

namespace gp::ibbs {
namespace {

using namespace gp::testing;
using namespace gp::league;

// Left out of the GPNODE.LST that Game writes; the "outsider" cases rest on that.
constexpr std::string_view kOutsider = "1:2/7";
// Both points are listed in GPNODE.LST and have the same node and point numbers, 6.1. They differ
// in zone and net, so code that dropped either could not tell them apart.
constexpr std::string_view kPoint = "1:2/6.1";
constexpr std::string_view kFarPoint = "2:5/6.1"; // another zone

// Today's date as the ledger writes it.
std::string today() {
  // Local time, not UTC: the day line written into the ledger has to be the day gpibbs itself
  // reckons with, or the counts below it would be taken for another day's.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date takes 10 characters and its end one more, so 16 leaves room.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// A member's game directory with something in every league file a message could change.
struct Game {
  // Lays out the whole directory that one run reads. extraConfig goes at the end of INTERBBS.CFG,
  // after a newline, so it can hold several lines, each ending in its own newline.
  explicit Game(std::string_view extraConfig = "") {
    writeFile(file("GP3077.CFG"), "InterBBS\nInterBBSGameNumber 7\n");
    writeFile(file("INTERBBS.CFG"), "SystemAddress 1:2/3\nNetmailDir netmail\n"
                                    "OperatorAddress 1:2/9\n" +
                                        std::string(extraConfig));
    writeFile(file("GPNODE.LST"), "LinkWith 1:2/3\nLinkName Us\nLinkWith 1:2/4\nLinkName A\n"
                                  "LinkWith 1:2/5\nLinkName B\nLinkWith 1:2/9\nLinkName Op\n"
                                  "LinkWith 1:2/6.1\nLinkName Point\n"
                                  "LinkWith 2:5/6.1\nLinkName Far Point\n");
    // Joe is the target of spyRequest() and Ann the recipient of mailFrom(), so a truthful message
    // finds its player here.
    writeRecords<UserRecord>(file("GP3077.USR"),
                             {user("Joe", "Joe J", 500), user("Ann", "Ann A", 900, 1)});
    // The order matters: A's record is index 0 and B's index 1, and the tests read points by these
    // positions. A system with no record yet, such as a point, is expected to come after them at
    // index 2.
    writeRecords<SpyIndexRecord>(file("GPIBBS.SPY"),
                                 {spyIndex(kPeerA, 1, 100, 1), spyIndex(kPeerB, 2, 200, 1)});
    // The BBS names "al" and "bo" are the ones the forged spy answers and name changes use, so a
    // forgery that was believed would have an existing record to alter.
    writeRecords<SpyPlayerRecord>(file("GPSPYDB.001"), {spyPlayer("Al A", "al", 3)});
    writeRecords<SpyPlayerRecord>(file("GPSPYDB.002"), {spyPlayer("Bo B", "bo", 4)});
    // The standing best is 5000 points. The forged list with 6000 would beat it and show up in
    // snapshot(), and the honest 7000 has to take first place.
    LeagueTenBestEntry best;
    best.name.set("Bo B");
    best.points = 5000;
    best.address.set(kPeerB);
    writeRecords<LeagueTenBestEntry>(file("GPIBBEST.TEN"), {best});
    // News starts at zero bytes, so the file's size divided by NewsEntry::kSize is the number of
    // entries taken.
    writeFile(file("GPNEWS.TOD"), "");
  }

  std::string file(std::string_view name) const { return dir.file(name); }

  // A message of type from the system at `from` (its header and kludges say so), signed when key
  // is given.
  Netmail &peer(std::string_view type, std::string_view from, std::string_view key = "") {
    // The reference returned holds until the next peer() call, which replaces sender. The message
    // type travels in the league tag of the config, so each type needs a new Netmail.
    peerConfig = dir.config(std::string(from), leagueTag(kGame, type));
    peerConfig.leagueKey = std::string(key);
    sender = std::make_unique<Netmail>(peerConfig, peerRandom);
    return *sender;
  }
  // `from` sets the origin of the message, while the address inside payload was chosen by the
  // caller; the lying cases make the two differ. A failed ASSERT_EQ returns from this helper, not
  // from the test that called it.
  void send(std::string_view type, std::string_view from, std::span<const uint8_t> payload,
            std::string_view key = "") {
    ASSERT_EQ(peer(type, from, key).sendToNode(kUs, payload), IbbsStatus::kOk);
  }
  void sendMail(std::string_view from, const LeagueMail &mail, std::string_view key = "") {
    ASSERT_EQ(peer(kTypeMail, from, key).sendLeagueMail(mail), IbbsStatus::kOk);
  }

  // Every file of the game directory but the run's own (log, run lock, ledger), by name.
  std::map<std::string, std::string> snapshot() const {
    // Sorted by name, so two snapshots compare equal whatever order the directory is read in. The
    // netmail directory is not a regular file and drops out; the tests check it through
    // dir.messages().
    std::map<std::string, std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      // The run's own bookkeeping: its lock, the members' counts, the hold against the
      // maintenance, the ledger of messages applied.
      if (!e.is_regular_file() || name == "GP3077.LOG" || name == "GPIBBS.RUN" ||
          name == kPeerLedgerName || name == "MAINT.LCK" || name == kMessageLedgerName ||
          name.starts_with("."))
        continue;
      // Whole contents are kept, so a file added, removed or changed by one byte makes the
      // snapshots differ, while one rewritten with the same bytes does not.
      files[name] = readFile(e.path().string());
    }
    return files;
  }

  // The log grows over all runs in this directory, so what a test counts here adds up from run to
  // run. The date and time prefix, 20 characters, is cut off so that lines can be compared.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(file("GP3077.LOG")));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.size() > 20 ? line.substr(20) : line); // "YYYY-MM-DD HH:MM:SS "
    return lines;
  }
  // Strips the 17 characters of "gpibbs: refused: " and leaves the reason. Like log(), it covers
  // all runs so far, not just the last.
  std::vector<std::string> refusals() const {
    std::vector<std::string> out;
    for (const std::string &line : log())
      if (line.starts_with("gpibbs: refused: "))
        out.push_back(line.substr(17));
    return out;
  }

  // Members are destroyed in reverse order: sender goes first, then the random source and config
  // it was built from, and the directory last.
  LeagueDir dir;
  InterBbsConfig peerConfig;
  Random peerRandom;
  std::unique_ptr<Netmail> sender;
};

// senderAddress is what the letter claims; the system it really comes from is given to sendMail().
// number is the amount or other figure the kind carries, and 0 means none is written.
LeagueMail mailFrom(std::string_view senderAddress, uint16_t kind = kLeagueLetter,
                    uint32_t number = 0) {
  LeagueMail mail;
  mail.senderName.set("Carlos");
  mail.senderBbsName.set("carlos");
  mail.senderAddress.set(senderAddress);
  mail.recipientAddress.set(kUs);
  mail.recipientName.set("Ann A");
  mail.recipientBbsName.set("Ann");
  mail.kind = kind;
  if (number != 0)
    setLineNumber(mail, number);
  mail.secondGroupLines = 1;
  // Kinds below kLeagueAccepted get a line of text; from kLeagueAccepted up the lines are left
  // without one.
  if (kind < kLeagueAccepted)
    mail.lines[0].set("Hello");
  return mail;
}

// For payloads of a fixed size T::kSize. NameList has an encode() that returns its own vector, so
// it does not come through here.
template <typename T> std::vector<uint8_t> encoded(const T &payload) {
  std::vector<uint8_t> bytes(T::kSize);
  payload.encode(std::span<uint8_t, T::kSize>(bytes.data(), T::kSize));
  return bytes;
}

// Here and in the builders below, address is the sender the payload claims. For example,
// bbsInfo(kPeerB, ...) sent from kPeerA is B's information forged by A.
std::vector<uint8_t> bbsInfo(std::string_view address, uint32_t points) {
  BbsInfo info;
  info.address.set(address);
  info.points = points;
  return encoded(info);
}
std::vector<uint8_t> listRequest(std::string_view address) {
  ListRequest r;
  r.address.set(address);
  return encoded(r);
}
// Reuses the BBS name "al" from GPSPYDB.001 under a different player name.
std::vector<uint8_t> nameList(std::string_view address) {
  NameList list;
  list.address.set(address);
  list.players.resize(1);
  list.players[0].name.set("Mallory");
  list.players[0].bbsName.set("al");
  return list.encode();
}
// No address is passed into the entry, so news can be judged by the origin of its message alone;
// hence the table has no case of news naming another sender.
std::vector<uint8_t> news(std::string_view text) {
  std::vector<uint8_t> bytes(NewsEntry::kSize);
  NewsEntry::make(text, "Mallory", "Nowhere BBS", kNewsLeagueAnnouncement)
      .encode(std::span<uint8_t, NewsEntry::kSize>(bytes.data(), NewsEntry::kSize));
  return bytes;
}
// points must not be longer than list.entries. The entries are named "Mallory 0", "Mallory 1" and
// so on, and the rest keep their defaults.
std::vector<uint8_t> tenBest(std::string_view address, std::vector<uint32_t> points) {
  TenBestList list;
  list.address.set(address);
  list.count = static_cast<uint8_t>(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    list.entries[i].name.set("Mallory " + std::to_string(i));
    list.entries[i].points = points[i];
  }
  return encoded(list);
}
// Joe is a player of ours, so when the request is believed there is somebody to report on, and a
// SPYINFO answer goes back to address.
std::vector<uint8_t> spyRequest(std::string_view address) {
  LeagueAction a;
  a.action = LeagueAction::kSpyRequest;
  a.actorBbsName.set("carlos");
  a.targetBbsName.set("Joe");
  a.address.set(address);
  return encoded(a);
}
// bbsName says which player is renamed, newName what to.
std::vector<uint8_t> nameChange(std::string_view address, std::string_view bbsName) {
  LeagueAction a;
  a.action = LeagueAction::kNameChange;
  a.newName.set("Mallory");
  a.actorBbsName.set(bbsName);
  a.address.set(address);
  return encoded(a);
}
std::vector<uint8_t> spyInfo(std::string_view address, std::string_view bbsName) {
  SpyInfo info;
  info.player = spyPlayer("Mallory", bbsName, 20, 0, 1, 3999999999u);
  info.address.set(address);
  return encoded(info);
}
// Names us and the outsider but none of the other members. GPNODE.LST is part of snapshot(), so a
// change made to it from this list would be seen.
std::vector<uint8_t> nodeList() {
  return encodeNodeList(std::vector<LinkEntry>{link(kUs, "Us"), link(kOutsider, "Mallory")});
}

// Every way of lying, for every type: each message is refused with a line naming the system it
// came from, and nothing of the game changes; nothing is sent in answer.
TEST(LeagueTrust, ForgedAndOutsideMessagesAreRefusedAndChangeNothing) {
  using Arrange = std::function<void(Game &)>;
  // Each case gets a Game of its own, so counts, ledger and log do not leak from one to the next.
  const struct Case {
    const char *name;
    std::string config; // more INTERBBS.CFG lines
    std::string ledger; // GPPEERS.DAT lines after today's "day" line
    // Must leave exactly one message in the netmail directory; the loop asserts it. It gets the
    // whole Game so that it can also alter the message file after sending.
    Arrange arrange;
    // Looked for in the log line and again in standard output, so it has to be worded as both have
    // it.
    std::string refusal; // a part of the refused line
  } cases[] = {
      // A system in no node list.
      {"outsider: a letter with money", "", "",
       [](Game &g) { g.sendMail(kOutsider, mailFrom(kOutsider, kLeagueMoney, 1000000)); },
       "MAIL from 1:2/7.0, a system that is not in the node list"},
      {"outsider: a node list", "", "",
       [](Game &g) { g.send(kTypeNodeList, kOutsider, nodeList()); },
       "NODELIST from 1:2/7.0, not from the operator 1:2/9"},
      {"outsider: BBS information", "", "",
       [](Game &g) { g.send(kTypeBbsInfo, kOutsider, bbsInfo(kOutsider, 4000000000u)); },
       "BBSINFO from 1:2/7.0, a system that is not in the node list"},
      {"outsider: a list request", "", "",
       [](Game &g) { g.send(kTypeListRequest, kOutsider, listRequest(kOutsider)); },
       "LISTREQ from 1:2/7.0, a system that is not in the node list"},
      {"outsider: a player list", "", "",
       [](Game &g) { g.send(kTypeNameList, kOutsider, nameList(kOutsider)); },
       "NAMELIST from 1:2/7.0, a system that is not in the node list"},
      {"outsider: news", "", "", [](Game &g) { g.send(kTypeNews, kOutsider, news("Hi")); },
       "NEWS from 1:2/7.0, a system that is not in the node list"},
      {"outsider: a ten-best list", "", "",
       [](Game &g) { g.send(kTypeTenBest, kOutsider, tenBest(kOutsider, {4000000000u})); },
       "TENBEST from 1:2/7.0, a system that is not in the node list"},
      {"outsider: a spy request", "", "",
       [](Game &g) { g.send(kTypeActions, kOutsider, spyRequest(kOutsider)); },
       "ACTIONS from 1:2/7.0, a system that is not in the node list"},
      {"outsider: a spy answer", "", "",
       [](Game &g) { g.send(kTypeSpyInfo, kOutsider, spyInfo(kOutsider, "al")); },
       "SPYINFO from 1:2/7.0, a system that is not in the node list"},
      // A member that speaks for another.
      {"member: a node list not from the operator", "", "",
       [](Game &g) { g.send(kTypeNodeList, kPeerA, nodeList()); },
       "NODELIST from 1:2/4.0, not from the operator 1:2/9"},
      {"member: a letter naming another sender", "", "",
       [](Game &g) { g.sendMail(kPeerA, mailFrom(kPeerB, kLeagueMoney, 5000)); },
       "League mail naming sender \"1:2/5\" came from 1:2/4.0"},
      {"member: a list request for another address", "", "",
       [](Game &g) { g.send(kTypeListRequest, kPeerA, listRequest(kOutsider)); },
       "LISTREQ naming sender \"1:2/7\" came from 1:2/4.0"},
      {"member: BBS information for another", "", "",
       [](Game &g) { g.send(kTypeBbsInfo, kPeerA, bbsInfo(kPeerB, 3999999999u)); },
       "BBSINFO naming sender \"1:2/5\" came from 1:2/4.0"},
      {"member: a ten-best list for another", "", "",
       [](Game &g) { g.send(kTypeTenBest, kPeerA, tenBest(kPeerB, {6000})); },
       "TENBEST naming sender \"1:2/5\" came from 1:2/4.0"},
      {"member: a name change for another", "", "",
       [](Game &g) { g.send(kTypeActions, kPeerA, nameChange(kPeerB, "bo")); },
       "ACTIONS naming sender \"1:2/5\" came from 1:2/4.0"},
      {"member: a spy answer for another", "", "",
       [](Game &g) { g.send(kTypeSpyInfo, kPeerA, spyInfo(kPeerB, "bo")); },
       "SPYINFO naming sender \"1:2/5\" came from 1:2/4.0"},
      // Past a bound.
      {"money past MaxLetterMoney", "", "",
       [](Game &g) { g.sendMail(kPeerA, mailFrom(kPeerA, kLeagueMoney, 1000001)); },
       "League mail from 1:2/4 carries $1000001, more than MaxLetterMoney (1000000)"},
      {"money past a lower MaxLetterMoney", "MaxLetterMoney 500\n", "",
       [](Game &g) { g.sendMail(kPeerA, mailFrom(kPeerA, kLeagueMoney, 501)); },
       "carries $501, more than MaxLetterMoney (500)"},
      {"an acceptance past MaxAcceptancesPerNight", "MaxAcceptancesPerNight 2\n",
       "sent 1:2/4 acceptances 2\n",
       [](Game &g) { g.sendMail(kPeerA, mailFrom(kPeerA, kLeagueAccepted)); },
       "League mail from 1:2/4 with 1 acceptances would pass MaxAcceptancesPerNight (2 a day; "
       "2 taken today)"},
      {"ten-best points past MaxTenBestPoints, a name with controls", "", "",
       [](Game &g) {
         // The second score is the one past the bound, so the refusal has to name the second
         // entry. Offset 25 + 29 = 54 is where that entry's name begins in the encoded list.
         std::vector<uint8_t> list = tenBest(kPeerA, {900, 4000000000u});
         // Escape followed by "[2J" is the terminal sequence that clears the screen. The refusal
         // shows a space in place of the escape character, so printing the log cannot set it off.
         const std::string_view name = "Mal\x1b[2Jory";
         std::copy(name.begin(), name.end(), list.begin() + 25 + 29);
         // The new name has 10 characters and the old one, "Mallory 1", has 9, so the byte after
         // the old name is overwritten and the end has to be marked again.
         list[25 + 29 + name.size()] = 0;
         g.send(kTypeTenBest, kPeerA, list);
       },
       "TENBEST from 1:2/4 gives Mal [2Jory 4000000000 points, more than MaxTenBestPoints"},
      {"BBS information past MaxTenBestPoints", "", "",
       [](Game &g) { g.send(kTypeBbsInfo, kPeerA, bbsInfo(kPeerA, 4000000000u)); },
       "BBSINFO from 1:2/4 gives its best 4000000000 points, more than MaxTenBestPoints"},
      {"ten-best scores past MaxTenBestScoresPerNight", "MaxTenBestScoresPerNight 3\n",
       "sent 1:2/4 scores 2\n",
       [](Game &g) {
         // Two scores already taken today and two more make 4, past the bound of 3. One of them
         // would still fit, but the list is refused whole: the unchanged snapshot shows that not
         // even the 900 was entered.
         g.send(kTypeTenBest, kPeerA, tenBest(kPeerA, {900, 800}));
       },
       "TENBEST from 1:2/4 with 2 scores would pass MaxTenBestScoresPerNight"},
      {"messages past MaxMessagesPerNight", "MaxMessagesPerNight 5\n", "sent 1:2/4 NEWS 5\n",
       [](Game &g) { g.send(kTypeNews, kPeerA, news("Hi")); },
       "NEWS from 1:2/4 past MaxMessagesPerNight (5 of each type a day)"},
      // Signatures.
      {"unsigned from a member that signs", "LeagueKey s3cret\n", "signs 1:2/4\n",
       [](Game &g) { g.send(kTypeBbsInfo, kPeerA, bbsInfo(kPeerA, 3999999999u)); },
       "unsigned BBSINFO from 1:2/4, a member that signs its messages"},
      {"unsigned with RequireSignature", "LeagueKey s3cret\nRequireSignature Yes\n", "",
       [](Game &g) { g.send(kTypeNews, kPeerB, news("Hi")); },
       "unsigned NEWS from 1:2/5 (RequireSignature is on)"},
      {"RequireSignature and no key for the member", "LinkKey 1:2/4 k\nRequireSignature Yes\n", "",
       [](Game &g) { g.send(kTypeNews, kPeerB, news("Hi")); },
       "unsigned NEWS from 1:2/5 (RequireSignature is on; no LeagueKey or LinkKey for it here)"},
      {"signed with another key", "LeagueKey s3cret\n", "",
       [](Game &g) { g.send(kTypeNews, kPeerA, news("Hi"), "guess"); },
       "NEWS from 1:2/4.0 has a signature that does not match the league key"},
      {"a member forging another's origin, signed with its own link key",
       "LinkKey 1:2/4 key-of-a\nLinkKey 1:2/5 key-of-b\n", "",
       [](Game &g) {
         // B holds only its own key with us; it writes A's origin.
         g.peerConfig = g.dir.config(std::string(kPeerA), leagueTag(kGame, kTypeBbsInfo));
         // Our side holds "key-of-a" for 1:2/4 and "key-of-b" for 1:2/5. The signature is checked
         // against the key of the origin written in the message, A's, so B's valid key does not
         // help it. peer() sets a leagueKey, not link keys, hence the Netmail made by hand.
         g.peerConfig.linkKeys = {{std::string(kUs), "key-of-b"}};
         Netmail forger(g.peerConfig, g.peerRandom);
         ASSERT_EQ(forger.sendToNode(kUs, bbsInfo(kPeerA, 3999999999u)), IbbsStatus::kOk);
       },
       "BBSINFO from 1:2/4.0 has a signature that does not match the league key"},
      {"a signed message changed on the way", "LeagueKey s3cret\n", "",
       [](Game &g) {
         // Signed with the right key, so the change made below is what breaks the signature.
         g.send(kTypeBbsInfo, kPeerA, bbsInfo(kPeerA, 100), "s3cret");
         const std::string path = g.dir.netmail() + "/" + g.dir.messages().at(0);
         std::string bytes = readFile(path);
         // The first '$' in the file is taken as the start of the payload. Without the check
         // below, a failed search would wrap round: npos + 50 is 49, a byte of the header.
         const size_t payload = bytes.find('$');
         ASSERT_NE(payload, std::string::npos);
         // Flipping one bit keeps the file's length and the sender's address as they were, which
         // leaves the signature to give the change away.
         bytes[payload + 50] = static_cast<char>(bytes[payload + 50] ^ 0x01); // points
         writeFile(path, bytes);
       },
       "BBSINFO from 1:2/4.0 has a signature that does not match the league key"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Game game(c.config);
    // Counts hold for the day named above them, so the ledger needs today's date for "sent 1:2/4
    // NEWS 5" to weigh on this run.
    if (!c.ledger.empty())
      writeFile(game.file(kPeerLedgerName), "day " + today() + "\n" + c.ledger);
    c.arrange(game);
    // A failed ASSERT inside arrange leaves just the lambda, so this is where a message that was
    // not written, or one too many, stops the test.
    ASSERT_EQ(game.dir.messages().size(), 1u);
    // Taken after arrange, so that the run alone can account for a difference.
    const auto before = game.snapshot();

    // A refusal is no failure of the run: the exit code stays kExitDone and the closing log line
    // counts it under refused, with errors 0.
    const Result r = runGpibbs(game.dir.path(), {"-IBBSI"});
    EXPECT_EQ(r.code, kExitDone) << r.err;

    EXPECT_EQ(game.snapshot(), before);
    EXPECT_EQ(game.dir.messages(), std::vector<std::string>{}); // taken, and nothing answered
    const std::vector<std::string> refused = game.refusals();
    ASSERT_EQ(refused.size(), 1u) << ::testing::PrintToString(game.log());
    EXPECT_NE(refused[0].find(c.refusal), std::string::npos) << refused[0];
    // Text from the message can end up in the refusal, as the ten-best case with the escape
    // character shows, so the line must hold nothing but typable characters.
    EXPECT_TRUE(allTypable(refused[0])) << refused[0];
    EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
    EXPECT_TRUE(game.log().back().ends_with("refused 1, errors 0"))
        << ::testing::PrintToString(game.log());
  }
}

// The same kinds of message from members that tell the truth are taken: the table above fails
// for what it refuses, not for everything.
TEST(LeagueTrust, MembersThatTellTheTruthAreBelieved) {
  Game game;
  // Exactly the default MaxLetterMoney. The bound is inclusive: 1000000 is taken here and 1000001
  // is refused in the table above.
  game.sendMail(kPeerA, mailFrom(kPeerA, kLeagueMoney, 1000000));
  game.send(kTypeBbsInfo, kPeerB, bbsInfo(kPeerB, 4321));
  game.send(kTypeListRequest, kPeerA, listRequest(kPeerA));
  game.send(kTypeTenBest, kPeerA, tenBest(kPeerA, {7000}));
  game.send(kTypeActions, kPeerB, spyRequest(kPeerB));
  const Result r = runGpibbs(game.dir.path(), {"-IBBSI"});
  EXPECT_EQ(r.code, kExitDone) << r.err;
  EXPECT_EQ(game.refusals(), std::vector<std::string>{});
  // One record long: of the five messages, one was league mail.
  EXPECT_EQ(readFile(game.file("GPIBBS.MIN")).size(), LeagueMail::kSize);
  EXPECT_EQ(readRecords<SpyIndexRecord>(game.file("GPIBBS.SPY")).at(1).points, 4321u);
  EXPECT_EQ(readRecords<LeagueTenBestEntry>(game.file("GPIBBEST.TEN")).at(0).points, 7000u);
  // The player list goes to the member that asked, the spy answer to the member that spied.
  std::vector<std::string> answers;
  // The run takes the incoming messages out of the directory, so those still there are its
  // answers.
  for (const std::string &name : game.dir.messages()) {
    const MsgHeader h = headerOf(readFile(game.dir.netmail() + "/" + name));
    answers.push_back(std::string(h.fromName.view()) + " " + std::string(h.toName.view()));
  }
  // Sorted so that the comparison does not depend on the order in which the answers were written
  // or listed.
  std::sort(answers.begin(), answers.end());
  // 00007 is the InterBBSGameNumber from GP3077.CFG.
  EXPECT_EQ(answers, (std::vector<std::string>{"#@GPG#00007 NAMELIST @GP1:2/4",
                                               "#@GPG#00007 SPYINFO @GP1:2/5"}));
}

// With a key, messages are signed and the signature is checked; a member seen signing is
// remembered, and from then on an unsigned message in its name is refused. A member without the
// key (the formats as they are) is believed as long as it never signed.
TEST(LeagueTrust, ASigningMemberIsNeverBelievedUnsigned) {
  // RequireSignature is left out, so B may stay unsigned; what binds A is its own first signature.
  Game game("LeagueKey s3cret\n");
  game.send(kTypeBbsInfo, kPeerA, bbsInfo(kPeerA, 1111), "s3cret");
  game.send(kTypeBbsInfo, kPeerB, bbsInfo(kPeerB, 2222)); // B has no key
  ASSERT_EQ(runGpibbs(game.dir.path(), {"-IBBSI"}).code, kExitDone);
  EXPECT_EQ(game.refusals(), std::vector<std::string>{});
  auto index = readRecords<SpyIndexRecord>(game.file("GPIBBS.SPY"));
  EXPECT_EQ(index.at(0).points, 1111u);
  EXPECT_EQ(index.at(1).points, 2222u);
  // The newlines on both sides make this match a whole ledger line, not the beginning of a longer
  // address such as 1:2/40.
  EXPECT_NE(readFile(game.file(kPeerLedgerName)).find("\nsigns 1:2/4\n"), std::string::npos);

  // The next run: an unsigned message in A's name is refused, B's unsigned ones still taken.
  game.send(kTypeBbsInfo, kPeerA, bbsInfo(kPeerA, 3999999999u));
  game.send(kTypeBbsInfo, kPeerB, bbsInfo(kPeerB, 3333));
  ASSERT_EQ(runGpibbs(game.dir.path(), {"-IBBSI"}).code, kExitDone);
  index = readRecords<SpyIndexRecord>(game.file("GPIBBS.SPY"));
  // Still the value from the signed message of the first run; the forged 3999999999 left no trace.
  EXPECT_EQ(index.at(0).points, 1111u);
  EXPECT_EQ(index.at(1).points, 3333u);
  // The first run refused nothing, so the one refusal in the whole log belongs to this run.
  ASSERT_EQ(game.refusals().size(), 1u);
  EXPECT_NE(game.refusals()[0].find("unsigned BBSINFO from 1:2/4"), std::string::npos);

  // What this member sends is signed: its answers carry the signature line.
  game.send(kTypeListRequest, kPeerA, listRequest(kPeerA), "s3cret");
  ASSERT_EQ(runGpibbs(game.dir.path(), {"-IBBSI"}).code, kExitDone);
  // The earlier messages are gone and BBSINFO draws no answer, so the one file left is the answer
  // to A's list request.
  const std::vector<std::string> sent = game.dir.messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(readFile(game.dir.netmail() + "/" + sent[0]).find("\x01GPSIG: HMAC-SHA256 "),
            std::string::npos);
}

// The daily bounds hold across runs of the same day and start again on the next.
TEST(LeagueTrust, DailyBoundsAddUpOverTheDay) {
  Game game("MaxMessagesPerNight 2\n");
  auto newsLines = [&] { return readFile(game.file("GPNEWS.TOD")).size() / NewsEntry::kSize; };
  game.send(kTypeNews, kPeerA, news("one"));
  ASSERT_EQ(runGpibbs(game.dir.path(), {"-IBBSI"}).code, kExitDone);
  game.send(kTypeNews, kPeerA, news("two"));
  game.send(kTypeNews, kPeerA, news("three"));
  game.send(kTypeNews, kPeerB, news("B's own"));
  ASSERT_EQ(runGpibbs(game.dir.path(), {"-IBBSI"}).code, kExitDone);
  // "one" from the first run, "two" and B's own. "three" would be A's third of the day against a
  // bound of 2, and B is counted apart from A.
  EXPECT_EQ(newsLines(), 3u);
  ASSERT_EQ(game.refusals().size(), 1u);
  EXPECT_NE(game.refusals()[0].find("NEWS from 1:2/4 past MaxMessagesPerNight"), std::string::npos);

  // Yesterday's counts do not count today.
  std::string ledger = readFile(game.file(kPeerLedgerName));
  const size_t day = ledger.find("day " + today());
  ASSERT_NE(day, std::string::npos) << ledger;
  // 14 is the length of "day " (4) plus the date (10). The counts below stay in the file, so it is
  // their date alone that stops them from applying.
  ledger.replace(day, 14, "day 2000-01-01");
  writeFile(game.file(kPeerLedgerName), ledger);
  game.send(kTypeNews, kPeerA, news("four"));
  ASSERT_EQ(runGpibbs(game.dir.path(), {"-IBBSI"}).code, kExitDone);
  // A stood at its bound of 2 before the date was changed, so "four" is taken because the count
  // began again.
  EXPECT_EQ(newsLines(), 4u);
}

// A tosser writes the point into an FMPT line and the zone into INTL, and leaves the header's
// zone and point fields 0: a point member is still recognised, in its own zone and in another.
TEST(LeagueTrust, PointMembersBehindATosserAreBelieved) {
  for (std::string_view point : {kPoint, kFarPoint}) {
    SCOPED_TRACE(std::string(point));
    Game game;
    game.send(kTypeBbsInfo, point, bbsInfo(point, 4242));
    game.sendMail(point, mailFrom(point));
    for (const std::string &name : game.dir.messages()) {
      const std::string path = game.dir.netmail() + "/" + name;
      std::string bytes = readFile(path);
      const std::string body = bytes.substr(MsgHeader::kSize);
      // The literal is split because a hex escape takes in as many hex digits as follow, and F is
      // one: "\x01FMPT" would be read as \x01F and "MPT". INTL and GPSIG begin with letters that
      // are not hex digits and need no split.
      ASSERT_NE(body.find("\x01"
                          "FMPT 1\r"),
                std::string::npos);
      // An INTL line is expected just where the zones differ: for 2:5/6.1 writing to our zone 1,
      // not for 1:2/6.1.
      ASSERT_EQ(body.find("\x01INTL ") != std::string::npos, point == kFarPoint);
      MsgHeader h = headerOf(bytes);
      // With these fields 0, the header gives net and node at best; the point has to be found in
      // FMPT and the far zone in INTL.
      h.origZone = 0;
      h.origPoint = 0;
      h.destZone = 0;
      uint8_t head[MsgHeader::kSize];
      h.encode(head);
      // The new header has the same size as the old, so the body with its FMPT and INTL lines
      // stays in place.
      bytes.replace(0, MsgHeader::kSize, std::string(std::begin(head), std::end(head)));
      writeFile(path, bytes);
    }
    ASSERT_EQ(runGpibbs(game.dir.path(), {"-IBBSI"}).code, kExitDone);
    EXPECT_EQ(game.refusals(), std::vector<std::string>{});
    EXPECT_EQ(readFile(game.file("GPIBBS.MIN")).size(), LeagueMail::kSize);
    const auto index = readRecords<SpyIndexRecord>(game.file("GPIBBS.SPY"));
    // A and B have records from the start and the point has none, so its information adds the
    // third.
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[2].address.view(), point);
    EXPECT_EQ(index[2].points, 4242u);
  }
}

// Files in the netmail directory that are no message are named, once in every run, on standard
// error and in the log; the messages beside them are taken as ever.
TEST(LeagueTrust, JunkInTheNetmailDirectoryIsReported) {
  Game game;
  writeFile(game.dir.netmail() + "/50.msg", "");
  writeFile(game.dir.netmail() + "/51.msg", std::string(100, 'x'));
  // A directory under a message's name, which cannot be read as a file.
  std::filesystem::create_directory(game.dir.netmail() + "/55.msg");
  game.send(kTypeNews, kPeerA, news("Hi"));
  // Each entry's name with the reason gpibbs must give for passing it over.
  const std::pair<std::string, std::string> junk[] = {
      {"50.msg", "an empty file"},
      {"51.msg", "100 bytes, shorter than a message header"},
      {"55.msg", "a directory"}};
  // How many of lines name entry as what.
  const auto naming = [](const std::vector<std::string> &lines, std::string_view prefix,
                         const std::pair<std::string, std::string> &entry) {
    // The name must follow the prefix at the start of the line, and the reason must run right up
    // to the semicolon, so a longer or different reason does not count.
    return std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
      return l.starts_with(std::string(prefix) + "Netmail directory entry " + entry.first +
                           " in ") &&
             l.find(" is not a message: " + entry.second + ";") != std::string::npos;
    });
  };
  // The second run shows that junk stays where it is and is reported anew, not just on first
  // sight.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Result r = runGpibbs(game.dir.path(), {"-IBBSI"});
    EXPECT_EQ(r.code, kExitDone);
    std::vector<std::string> errors;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);)
      errors.push_back(line);
    for (const auto &entry : junk) {
      // Standard error is collected afresh for each run, so one line per entry is right both
      // times.
      EXPECT_EQ(naming(errors, "", entry), 1) << r.err;
      // The log keeps the lines of earlier runs, so an entry is named once after run 1 and twice
      // after run 2.
      EXPECT_EQ(naming(game.log(), "gpibbs: error: ", entry), run);
    }
  }
  // One entry after two runs: the good message was taken once, junk beside it or not.
  EXPECT_EQ(readFile(game.file("GPNEWS.TOD")).size(), NewsEntry::kSize);
  EXPECT_EQ(game.dir.messages(), (std::vector<std::string>{"50.msg", "51.msg", "55.msg"}));
}

} // namespace
} // namespace gp::ibbs
