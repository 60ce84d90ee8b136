// A league of three BBSes on this machine, joined by a real FidoNet stack: each has its game
// directory, its netmail directory, crashmail as its tosser and binkd as its mailer listening on
// a loopback port. gpibbs and the league library write *.msg netmail; crashmail packs it into
// the outbound; binkd carries it to the other systems; their crashmail tosses it back into
// *.msg netmail; gpibbs -IBBSI takes it. This shows that our message files survive a tosser and
// a mailer we did not write, and that a league forms from the traffic alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/league_records.h"
#include "common/news_record.h"
#include "common/random.h"
#include "ibbs/gpibbs.h"
#include "league/ibbs_config.h"
#include "league/league_messages.h"
#include "league/netmail.h"
#include "tests/ibbs/run_gpibbs.h"
#include "tests/league/exchange_fixture.h"
#include "tests/league/fido_stack.h"

namespace gp::ibbs {
namespace {

using namespace gp::testing;
using namespace gp::league;

constexpr int kLeagueGame = 7;
constexpr std::string_view kCentral = "21:3077/1";

// One BBS of the league: its FidoNet side and its game directory with its players.
struct Bbs {
  std::string name, location; // as the operator's node list gives them
  FidoSystem fido;
  std::string game; // the game directory
  bool central = false;
  std::vector<UserRecord> players;
  std::vector<TenBestEntry> best; // its GPBEST.TEN

  std::string file(std::string_view name) const { return game + "/" + std::string(name); }
};

TenBestEntry tenBest(std::string_view name, uint32_t points) {
  TenBestEntry e;
  e.name.set(name);
  e.points = points;
  return e;
}

// The node list as the operator's sysop keeps it.
std::string operatorNodeList(const std::vector<Bbs> &league) {
  std::string text = "; The league's members\n";
  for (const Bbs &b : league)
    text += "LinkWith " + b.fido.address + "\nLinkName " + b.name + "\nLinkLocation " + b.location +
            "  ; city\n";
  return text;
}

// GPNODE.LST as a member writes it after taking the operator's node list.
std::string takenNodeList(const std::vector<Bbs> &league) {
  std::string text = ";Only the central system operator should change this node list!\n";
  for (const Bbs &b : league)
    text += "LinkWith        " + b.fido.address + "\nLinkName        " + b.name +
            "\nLinkLocation    " + b.location + "\n\n";
  return text;
}

class FidoLeague : public ::testing::Test {
protected:
  void SetUp() override {
    crashmail_ = findProgram("crashmail");
    binkd_ = findProgram("binkd");
    if (crashmail_.empty() || binkd_.empty())
      GTEST_SKIP() << "crashmail and binkd are not both installed (tools/dev.sh installs them)";

    const std::string root = dir_.path();
    auto bbs = [&](std::string name, std::string location, std::string folder, std::string address,
                   std::vector<UserRecord> players, std::vector<TenBestEntry> best) {
      Bbs b;
      b.name = std::move(name);
      b.location = std::move(location);
      b.fido.root = root + "/" + folder;
      b.fido.address = std::move(address);
      b.players = std::move(players);
      b.best = std::move(best);
      return b;
    };
    league_.push_back(bbs("Central Park BBS", "Neo Detroit", "central", std::string(kCentral),
                          {user("sysop", "Big Al", 5200), user("lou", "Lou Lead", 800, 1)},
                          {tenBest("Big Al", 5200), tenBest("Lou Lead", 800)}));
    league_[0].central = true;
    league_.push_back(bbs("Rust Belt BBS", "Old Gary", "rust", "21:3077/2",
                          {user("kim", "Kim Rust", 3100, 1), user("ted", "Ted Iron", 1500),
                           user("amy", "Amy Slag", 40, 1)},
                          {tenBest("Kim Rust", 3100), tenBest("Ted Iron", 1500)}));
    league_.push_back(bbs("Harbour BBS", "Port Arthur", "harbour", "21:3077/3",
                          {user("sam", "Sam Dock", 7700), user("ria", "Ria Tide", 2300, 1)},
                          {tenBest("Sam Dock", 7700), tenBest("Ria Tide", 2300)}));

    for (Bbs &b : league_) {
      b.fido.makeDirectories();
      b.game = b.fido.root + "/game";
      std::filesystem::create_directories(b.game);
      writeFile(b.file("GP3077.CFG"), "InterBBS\nInterBBSGameNumber " +
                                          std::to_string(kLeagueGame) + "\n" +
                                          (b.central ? "InterBBSOperator\n" : ""));
      writeFile(b.file("INTERBBS.CFG"), "SystemAddress " + b.fido.address + "\nNetmailDir " +
                                            b.fido.netmail() + "\nOperatorAddress " +
                                            std::string(kCentral) + "\n");
      writeRecords<UserRecord>(b.file("GP3077.USR"), b.players);
      writeRecords<TenBestEntry>(b.file("GPBEST.TEN"), b.best);
    }
    // The operator's list names everyone; the members joined with an older copy that has the
    // addresses but not yet the names and places.
    writeFile(league_[0].file("GPNODE.LST"), operatorNodeList(league_));
    for (size_t i = 1; i < league_.size(); ++i) {
      std::string old;
      for (const Bbs &b : league_)
        old += "LinkWith " + b.fido.address + "\n";
      writeFile(league_[i].file("GPNODE.LST"), old);
    }
    ASSERT_TRUE(startMailers());
  }

  // Picks free loopback ports, writes every system's tosser and mailer configuration and starts
  // the mailers; tries again with other ports when one was taken meanwhile.
  bool startMailers() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::vector<uint16_t> ports;
      while (ports.size() < league_.size()) {
        const uint16_t p = freeLoopbackPort();
        if (p == 0)
          return false;
        if (std::find(ports.begin(), ports.end(), p) == ports.end())
          ports.push_back(p);
      }
      servers_.clear();
      bool all = true;
      for (size_t i = 0; i < league_.size() && all; ++i) {
        std::vector<FidoPeer> peers;
        for (size_t j = 0; j < league_.size(); ++j)
          if (j != i)
            peers.push_back({league_[j].fido.address, ports[j], linkPassword(i, j)});
        league_[i].fido.writeTosserConfig(peers);
        const std::string cfg = league_[i].fido.writeMailerConfig(ports[i], peers);
        servers_.push_back(std::make_unique<MailerServer>());
        all = servers_.back()->start(binkd_, league_[i].fido, cfg, ports[i]);
      }
      if (all) {
        ports_ = ports;
        return true;
      }
    }
    return false;
  }

  // The password of the link between systems i and j, the same on both sides.
  static std::string linkPassword(size_t i, size_t j) {
    return "pw" + std::to_string(std::min(i, j)) + std::to_string(std::max(i, j));
  }

  // The tosser of b tosses every inbound box.
  void toss(const FidoSystem &b) {
    ASSERT_TRUE(b.receivedWhole()) << logs();
    ASSERT_EQ(runTool(crashmail_, {"SETTINGS", b.dir("crashmail.prefs"), "TOSS"}, b.tosserLog()), 0)
        << logs();
    for (const std::string &box : b.inboxes())
      ASSERT_EQ(runTool(crashmail_, {"SETTINGS", b.dir("crashmail.prefs"), "TOSSDIR", box},
                        b.tosserLog()),
                0)
          << logs();
  }

  std::string logs() const {
    std::string all;
    for (const Bbs &b : league_)
      all += b.fido.logs();
    return all;
  }

  void gpibbs(const Bbs &b, const std::vector<std::string> &args) {
    const Result r = runGpibbs(b.game, args);
    EXPECT_EQ(r.code, kExitDone) << b.name << " " << args[0] << ":\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << b.name;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << b.name << ":\n" << r.out;
  }

  // Every tosser packs what waits in its netmail directory, every mailer calls the systems it
  // has mail for (a session carries both ways), every tosser tosses what arrived.
  void runMailers() {
    for (const Bbs &b : league_)
      ASSERT_EQ(runTool(crashmail_, {"SETTINGS", b.fido.dir("crashmail.prefs"), "SCAN"},
                        b.fido.tosserLog()),
                0)
          << logs();
    for (const Bbs &b : league_)
      ASSERT_EQ(runTool(binkd_, {"-p", b.fido.dir("binkd.cfg")}, b.fido.mailerLog()), 0) << logs();
    for (const Bbs &b : league_)
      ASSERT_NO_FATAL_FAILURE(toss(b.fido));
  }

  // With nodeList, the operator sends its node list in the same run.
  void exportEverywhere(bool nodeList) {
    for (const Bbs &b : league_)
      gpibbs(b, b.central && nodeList ? std::vector<std::string>{"-SENDNODELIST", "-IBBSO"}
                                      : std::vector<std::string>{"-IBBSO"});
  }

  void importEverywhere() {
    for (const Bbs &b : league_)
      gpibbs(b, {"-IBBSI"});
  }

  // The league messages in b's netmail directory, by where they go: addressed to b and waiting,
  // or addressed elsewhere and not yet marked Sent by the tosser.
  struct Left {
    std::vector<std::string> waiting, unsent;
  };
  Left leftIn(const Bbs &b) const {
    Left left;
    for (const auto &e : std::filesystem::directory_iterator(b.fido.netmail())) {
      const std::string bytes = readFile(e.path().string());
      const MsgHeader h = headerOf(bytes);
      if (!h.fromName.view().starts_with("#@GPG#"))
        continue;
      const std::string line = e.path().filename().string() + " " + std::string(h.fromName.view()) +
                               " " + std::string(h.toName.view());
      if (h.toName.view() == "@GP" + b.fido.address)
        left.waiting.push_back(line);
      else if ((h.attribute & 0x0008) == 0)
        left.unsent.push_back(line);
    }
    return left;
  }

  // A player of `from` does what the game's league menu does: posts an announcement to every
  // member and writes a letter to a player of `to` picked from from's spy database of `to`.
  void playerWritesToTheLeague(const Bbs &from, const Bbs &to, NewsEntry &news, LeagueMail &mail) {
    InterBbsConfig config;
    ASSERT_EQ(loadInterBbsConfig(config, kLeagueGame, from.game), ConfigLoad::kOk);
    Random random(1);
    Netmail netmail(config, random);

    const std::optional<std::string> ourName = linkNameOf(config, from.fido.address);
    ASSERT_TRUE(ourName);
    news = NewsEntry::make("Rust Belt rules the league!", "Kim Rust", *ourName,
                           kNewsLeagueAnnouncement);
    std::array<uint8_t, NewsEntry::kSize> newsBytes{};
    news.encode(newsBytes);
    config.tag = leagueTag(kLeagueGame, kTypeNews);
    ASSERT_EQ(netmail.sendToAll(newsBytes), IbbsStatus::kOk);

    const auto index = readRecords<SpyIndexRecord>(from.file("GPIBBS.SPY"));
    const auto member = std::find_if(index.begin(), index.end(), [&](const SpyIndexRecord &r) {
      return r.address.view() == to.fido.address;
    });
    ASSERT_NE(member, index.end());
    char db[16];
    std::snprintf(db, sizeof db, "GPSPYDB.%03u", member->database);
    const auto players = readRecords<SpyPlayerRecord>(from.file(db));
    ASSERT_GE(players.size(), 2u);
    const SpyPlayerRecord &pick = players[1];

    mail.senderName.set("Kim Rust");
    mail.senderBbsName.set("kim");
    mail.senderSex = 1;
    mail.senderAddress.set(from.fido.address);
    mail.recipientAddress.set(to.fido.address);
    mail.recipientName.set(pick.name.view());
    mail.recipientBbsName.set(pick.bbsName.view());
    mail.secondGroupLines = 2;
    mail.lines[0].set("Meet me at the docks, sailor.");
    mail.lines[1].set(std::string(80, '~'));
    config.tag = leagueTag(kLeagueGame, kTypeMail);
    ASSERT_EQ(netmail.sendLeagueMail(mail), IbbsStatus::kOk);
  }

  LeagueDir dir_;
  std::string crashmail_, binkd_;
  std::vector<Bbs> league_;
  std::vector<std::unique_ptr<MailerServer>> servers_;
  std::vector<uint16_t> ports_; // of the mailers, in league order
};

TEST_F(FidoLeague, AFullCycleOverCrashmailAndBinkdFormsTheLeague) {
  // First cycle: the operator sends its node list; everyone introduces itself.
  exportEverywhere(true);
  ASSERT_NO_FATAL_FAILURE(runMailers());
  importEverywhere();

  // A player on the Rust Belt writes to the league, now that its spy databases exist.
  NewsEntry news;
  LeagueMail mail;
  ASSERT_NO_FATAL_FAILURE(playerWritesToTheLeague(league_[1], league_[2], news, mail));

  // Second cycle: the answers to the list requests and the players' traffic travel.
  exportEverywhere(false);
  ASSERT_NO_FATAL_FAILURE(runMailers());
  importEverywhere();

  // Every member holds the operator's node list.
  for (size_t i = 1; i < league_.size(); ++i)
    EXPECT_EQ(readFile(league_[i].file("GPNODE.LST")), takenNodeList(league_)) << league_[i].name;

  // The league ten-best list of every system holds every system's best, highest first.
  std::vector<LeagueTenBestEntry> best;
  for (const Bbs &b : league_)
    for (const TenBestEntry &e : b.best) {
      LeagueTenBestEntry l;
      l.name.set(e.name.view());
      l.points = e.points;
      l.address.set(b.fido.address);
      best.push_back(l);
    }
  std::sort(best.begin(), best.end(),
            [](const auto &x, const auto &y) { return x.points > y.points; });
  for (const Bbs &b : league_)
    EXPECT_EQ(readRecords<LeagueTenBestEntry>(b.file("GPIBBEST.TEN")), best) << b.name;

  // Every system has a spy database of every other member's players, in their order.
  for (const Bbs &b : league_) {
    const auto index = readRecords<SpyIndexRecord>(b.file("GPIBBS.SPY"));
    // One record per member, its own too (the league scores show it); that one has no
    // database.
    ASSERT_EQ(index.size(), league_.size()) << b.name;
    EXPECT_EQ(std::count_if(index.begin(), index.end(),
                            [&](const SpyIndexRecord &r) {
                              return r.address.view() == b.fido.address && r.database == 0;
                            }),
              1)
        << b.name;
    for (const Bbs &other : league_) {
      if (&other == &b)
        continue;
      SCOPED_TRACE(b.name + " about " + other.name);
      const auto rec = std::find_if(index.begin(), index.end(), [&](const SpyIndexRecord &r) {
        return r.address.view() == other.fido.address;
      });
      ASSERT_NE(rec, index.end());
      EXPECT_EQ(rec->points, other.players[0].points); // each list starts with its best
      ASSERT_NE(rec->database, 0);
      EXPECT_EQ(rec->count, other.players.size());
      char db[16];
      std::snprintf(db, sizeof db, "GPSPYDB.%03u", rec->database);
      const auto spies = readRecords<SpyPlayerRecord>(b.file(db));
      ASSERT_EQ(spies.size(), other.players.size());
      for (size_t k = 0; k < spies.size(); ++k) {
        EXPECT_EQ(spies[k].name.view(), other.players[k].name.view());
        EXPECT_EQ(spies[k].bbsName.view(), other.players[k].bbsName.view());
        EXPECT_EQ(spies[k].sex, other.players[k].sex);
        EXPECT_EQ(spies[k].level, -1); // nobody has spied yet
      }
    }
  }

  // The announcement is in the news of the other two; the letter reached its player only.
  std::array<uint8_t, NewsEntry::kSize> newsBytes{};
  news.encode(newsBytes);
  const std::string newsRecord(newsBytes.begin(), newsBytes.end());
  for (const Bbs *b : {&league_[0], &league_[2]})
    EXPECT_EQ(readFile(b->file("GPNEWS.TOD")), newsRecord) << b->name;
  std::array<uint8_t, LeagueMail::kSize> mailBytes{};
  mail.encode(mailBytes.data());
  EXPECT_EQ(readFile(league_[2].file("GPIBBS.MIN")),
            std::string(mailBytes.begin(), mailBytes.end()));
  EXPECT_FALSE(std::filesystem::exists(league_[0].file("GPIBBS.MIN")));
  EXPECT_EQ(mail.recipientBbsName.view(), "ria");

  // Every member called every other with the link's password, into the link's own box.
  for (const Bbs &b : league_)
    EXPECT_NE(readFile(b.fido.dir("binkd.log")).find("pwd protected session"), std::string::npos)
        << b.name;

  // Nothing of the league is stuck: every message written was exported, every one that arrived
  // was taken.
  for (const Bbs &b : league_) {
    const Left left = leftIn(b);
    EXPECT_EQ(left.waiting, std::vector<std::string>{}) << b.name;
    EXPECT_EQ(left.unsent, std::vector<std::string>{}) << b.name;
  }
}

// The log lines of a game directory without their date and time.
std::vector<std::string> logOf(const Bbs &b) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(b.file("GP3077.LOG")));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.size() > 20 ? line.substr(20) : line);
  return lines;
}

std::vector<std::string> refusedLines(const Bbs &b) {
  std::vector<std::string> out;
  for (const std::string &line : logOf(b))
    if (line.starts_with("gpibbs: refused: "))
      out.push_back(line);
  return out;
}

// A system outside the league, with its own crashmail and binkd, calls a member without a
// password and sends it one message of every league type: the mailer and the tosser carry them
// (the transport knows nothing of the league), and the member's import refuses every one,
// naming the outsider, and changes nothing and answers nothing.
TEST_F(FidoLeague, AnOutsiderOverCrashmailIsRefused) {
  const Bbs &member = league_[1];
  FidoSystem outsider{dir_.path() + "/outsider", "21:3077/9", {}};
  outsider.makeDirectories();
  const std::vector<FidoPeer> peers = {{member.fido.address, ports_[1], ""}};
  outsider.writeTosserConfig(peers);
  outsider.writeMailerConfig(freeLoopbackPort(), peers);

  InterBbsConfig config;
  config.address = outsider.address;
  config.netmailDir = outsider.netmail();
  Random random(3);
  Netmail netmail(config, random);
  const std::string to = member.fido.address;
  const auto send = [&](std::string_view type, std::vector<uint8_t> payload) {
    config.tag = leagueTag(kLeagueGame, type);
    ASSERT_EQ(netmail.sendToNode(to, payload), IbbsStatus::kOk);
  };
  const auto fixed = [](const auto &record) {
    std::vector<uint8_t> bytes(record.kSize);
    record.encode(std::span<uint8_t, std::remove_cvref_t<decltype(record)>::kSize>(bytes.data(),
                                                                                   bytes.size()));
    return bytes;
  };
  LeagueMail mail;
  mail.senderName.set("Mallory");
  mail.senderAddress.set(outsider.address);
  mail.recipientAddress.set(to);
  mail.recipientName.set("Kim Rust");
  mail.recipientBbsName.set("kim");
  mail.kind = kLeagueMoney;
  setLineNumber(mail, 1000000);
  mail.secondGroupLines = 1;
  config.tag = leagueTag(kLeagueGame, kTypeMail);
  ASSERT_EQ(netmail.sendLeagueMail(mail), IbbsStatus::kOk);
  BbsInfo info;
  info.address.set(outsider.address);
  info.points = 4000000000u;
  send(kTypeBbsInfo, fixed(info));
  ListRequest request;
  request.address.set(outsider.address);
  send(kTypeListRequest, fixed(request));
  std::array<uint8_t, NewsEntry::kSize> news{};
  NewsEntry::make("Mallory owns you all", "Mallory", "Nowhere", kNewsLeagueAnnouncement)
      .encode(news);
  send(kTypeNews, std::vector<uint8_t>(news.begin(), news.end()));
  TenBestList best;
  best.address.set(outsider.address);
  best.count = 1;
  best.entries[0].name.set("Mallory");
  best.entries[0].points = 4000000000u;
  send(kTypeTenBest, fixed(best));
  LeagueAction spy;
  spy.action = LeagueAction::kSpyRequest;
  spy.targetBbsName.set("kim");
  spy.address.set(outsider.address);
  send(kTypeActions, fixed(spy));
  send(kTypeNodeList, encodeNodeList(std::vector<LinkEntry>{link(outsider.address, "Mallory")}));
  constexpr size_t kSent = 7;

  const std::string nodeListBefore = readFile(member.file("GPNODE.LST"));
  ASSERT_EQ(runTool(crashmail_, {"SETTINGS", outsider.dir("crashmail.prefs"), "SCAN"},
                    outsider.tosserLog()),
            0);
  ASSERT_EQ(runTool(binkd_, {"-p", outsider.dir("binkd.cfg")}, outsider.mailerLog()), 0);
  ASSERT_NO_FATAL_FAILURE(toss(member.fido));
  ASSERT_EQ(leftIn(member).waiting.size(), kSent) << logs() << outsider.logs();
  gpibbs(member, {"-IBBSI"});

  const std::vector<std::string> refused = refusedLines(member);
  EXPECT_EQ(refused.size(), kSent) << ::testing::PrintToString(logOf(member));
  for (const std::string &line : refused)
    EXPECT_NE(line.find(" from 21:3077/9.0"), std::string::npos) << line;
  EXPECT_EQ(readFile(member.file("GPNODE.LST")), nodeListBefore);
  for (const char *untouched : {"GPIBBS.MIN", "GPNEWS.TOD", "GPIBBS.SPY"})
    EXPECT_FALSE(std::filesystem::exists(member.file(untouched))) << untouched;
  for (const LeagueTenBestEntry &e : readRecords<LeagueTenBestEntry>(member.file("GPIBBEST.TEN")))
    EXPECT_EQ(e.address.view(), member.fido.address);
  const Left left = leftIn(member);
  EXPECT_EQ(left.waiting, std::vector<std::string>{});
  EXPECT_EQ(left.unsent, std::vector<std::string>{}); // no answer to the outsider
}

// A league that signs: every member has the league key. The traffic of a full cycle is signed
// and believed; then an unsigned copy of a member's message, carried by the same stack, is
// refused, and the member's real figures stay.
TEST_F(FidoLeague, ASignedLeagueRefusesAnUnsignedCopy) {
  for (Bbs &b : league_)
    writeFile(b.file("INTERBBS.CFG"),
              readFile(b.file("INTERBBS.CFG")) + "LeagueKey c0ld-harbour\n");
  exportEverywhere(true);
  ASSERT_NO_FATAL_FAILURE(runMailers());
  importEverywhere();
  for (const Bbs &b : league_) {
    EXPECT_EQ(refusedLines(b), std::vector<std::string>{}) << b.name;
    const std::string ledger = readFile(b.file("GPPEERS.DAT"));
    for (const Bbs &other : league_) {
      if (&other != &b) {
        EXPECT_NE(ledger.find("signs " + other.fido.address + "\n"), std::string::npos)
            << b.name << " about " << other.name << ":\n"
            << ledger;
      }
    }
  }
  const Bbs &rust = league_[1], &harbour = league_[2];
  const auto harbourPoints = [&] {
    for (const SpyIndexRecord &r : readRecords<SpyIndexRecord>(rust.file("GPIBBS.SPY")))
      if (r.address.view() == harbour.fido.address)
        return r.points;
    return uint32_t{0};
  };
  EXPECT_EQ(harbourPoints(), harbour.players[0].points);

  // The copy: Harbour's BBS information without the signature, as a system without the key
  // (or anyone who writes Harbour's address) sends it.
  InterBbsConfig copy;
  ASSERT_EQ(loadInterBbsConfig(copy, kLeagueGame, harbour.game), ConfigLoad::kOk);
  copy.leagueKey.clear();
  copy.tag = leagueTag(kLeagueGame, kTypeBbsInfo);
  Random random(5);
  Netmail netmail(copy, random);
  BbsInfo info;
  info.address.set(harbour.fido.address);
  info.points = 3999999999u;
  std::array<uint8_t, BbsInfo::kSize> bytes{};
  info.encode(bytes);
  ASSERT_EQ(netmail.sendToNode(rust.fido.address, bytes), IbbsStatus::kOk);
  ASSERT_NO_FATAL_FAILURE(runMailers());
  gpibbs(rust, {"-IBBSI"});

  EXPECT_EQ(harbourPoints(), harbour.players[0].points);
  const std::vector<std::string> refused = refusedLines(rust);
  ASSERT_EQ(refused.size(), 1u) << ::testing::PrintToString(logOf(rust));
  EXPECT_NE(refused[0].find("unsigned BBSINFO from 21:3077/3, a member that signs its messages"),
            std::string::npos)
      << refused[0];
}

// The report's lines under the line that opens a block of it ("This system:", a member's
// address and name), up to the next block.
std::vector<std::string> reportBlock(const std::string &report, std::string_view opening) {
  std::vector<std::string> lines;
  bool inside = false;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ')
      inside = line == opening;
    else if (inside && !line.empty())
      lines.push_back(line);
  }
  return lines;
}

bool anyLine(const std::vector<std::string> &lines, std::string_view start,
             std::string_view end = {}) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
    return l.starts_with(start) && l.ends_with(end);
  });
}

// A cycle in which the Harbour is down (it neither exports nor imports) and the operator's
// system sends a BBS information that names the Harbour as its sender: gpibbs -STATUS on the
// Rust Belt shows the operator heard from, the refusal on the operator (the system it came
// from, not the one it names), the Harbour silent; on the Harbour, the messages waiting for it
// since the mailer tossed them, from each member.
TEST_F(FidoLeague, StatusShowsASilentMemberAndARefusal) {
  const Bbs &central = league_[0], &rust = league_[1], &harbour = league_[2];
  gpibbs(central, {"-SENDNODELIST", "-IBBSO"});
  gpibbs(rust, {"-IBBSO"});
  InterBbsConfig config;
  ASSERT_EQ(loadInterBbsConfig(config, kLeagueGame, central.game), ConfigLoad::kOk);
  config.tag = leagueTag(kLeagueGame, kTypeBbsInfo);
  Random random(9);
  Netmail netmail(config, random);
  BbsInfo info;
  info.address.set(harbour.fido.address);
  info.points = 1;
  std::array<uint8_t, BbsInfo::kSize> bytes{};
  info.encode(bytes);
  ASSERT_EQ(netmail.sendToNode(rust.fido.address, bytes), IbbsStatus::kOk);
  ASSERT_NO_FATAL_FAILURE(runMailers());
  gpibbs(rust, {"-IBBSI"});

  const std::string logBefore = readFile(rust.file("GP3077.LOG"));
  const Result r = runGpibbs(rust.game, {"-STATUS"});
  EXPECT_EQ(r.code, kExitDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(rust.file("GP3077.LOG")), logBefore);
  EXPECT_TRUE(r.out.starts_with("League status of 21:3077/2 (Rust Belt BBS), game 7, on "))
      << r.out;
  const std::vector<std::string> own = reportBlock(r.out, "This system:");
  EXPECT_TRUE(anyLine(own, "  set-up: nothing wrong found")) << r.out;
  EXPECT_TRUE(anyLine(own, "  silent members: 21:3077/3 (Harbour BBS)")) << r.out;

  const std::vector<std::string> fromCentral =
      reportBlock(r.out, "21:3077/1  Central Park BBS, Neo Detroit");
  ASSERT_FALSE(fromCentral.empty()) << r.out;
  EXPECT_TRUE(fromCentral[0].starts_with("  received: last ")) << r.out;
  EXPECT_NE(fromCentral[0].find("NODELIST 1"), std::string::npos) << r.out;
  EXPECT_TRUE(anyLine(fromCentral, "  sent:     last ")) << r.out;
  EXPECT_TRUE(anyLine(fromCentral, "  refused:  1 in the last 7 days:")) << r.out;
  EXPECT_TRUE(anyLine(fromCentral, "    ",
                      " BBSINFO naming sender \"21:3077/3\" came from 21:3077/1.0; dropped"))
      << r.out;
  EXPECT_FALSE(anyLine(fromCentral, "  SILENT")) << r.out;

  const std::vector<std::string> fromHarbour =
      reportBlock(r.out, "21:3077/3  Harbour BBS, Port Arthur");
  EXPECT_TRUE(anyLine(fromHarbour, "  received: nothing in the log (it goes back to ")) << r.out;
  EXPECT_TRUE(anyLine(fromHarbour, "  sent:     last ")) << r.out;
  EXPECT_TRUE(anyLine(fromHarbour, "  SILENT:   nothing ever received from it in the log"))
      << r.out;
  EXPECT_FALSE(anyLine(fromHarbour, "  refused")) << r.out;

  // The Harbour's own report: no run has logged anything there, and what the tosser put in its
  // netmail directory waits, from each member (the origin as the INTL line gives it).
  const Result h = runGpibbs(harbour.game, {"-STATUS"});
  EXPECT_EQ(h.code, kExitDone);
  EXPECT_TRUE(anyLine(reportBlock(h.out, "This system:"),
                      "  note: no sysop's log yet (GP3077.LOG): no run has recorded anything"))
      << h.out;
  for (const Bbs *b : {&central, &rust}) {
    const std::vector<std::string> lines = reportBlock(h.out, b->fido.address);
    EXPECT_TRUE(anyLine(lines, "  waiting:  ")) << b->name << ":\n" << h.out;
    EXPECT_FALSE(anyLine(lines, "  SILENT")) << h.out; // nothing logged: nothing to judge by
  }
  EXPECT_EQ(h.out.find("Outside the node list"), std::string::npos) << h.out;
}

} // namespace
} // namespace gp::ibbs
