// What a member does with incoming league traffic: the spy databases and their merge, the league
// ten-best merge, the sender checks, the node list from the operator, and the outgoing requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/le.h"
#include "league/league_exchange.h"
#include "league/league_messages.h"
#include "tests/league/exchange_fixture.h"

namespace gp::league {
namespace {

using namespace gp::testing;

template <typename R> std::vector<uint8_t> bytesOfRecord(const R &r) {
  std::array<uint8_t, R::kSize> b{};
  r.encode(b);
  return std::vector<uint8_t>(b.begin(), b.end());
}

std::vector<uint8_t> bbsInfo(std::string_view address, uint32_t points) {
  BbsInfo info;
  info.address.set(address);
  info.points = points;
  return bytesOfRecord(info);
}

std::vector<uint8_t> nameList(std::string_view address,
                              std::vector<std::pair<std::string, std::string>> players) {
  NameList list;
  list.address.set(address);
  for (const auto &[bbsName, name] : players) {
    NameListEntry e;
    e.bbsName.set(bbsName);
    e.name.set(name);
    e.sex = 1;
    list.players.push_back(e);
  }
  return list.encode();
}

std::vector<uint8_t> tenBest(std::string_view address,
                             std::vector<std::pair<std::string, uint32_t>> entries) {
  TenBestList list;
  list.address.set(address);
  list.count = static_cast<uint8_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    list.entries[i].name.set(entries[i].first);
    list.entries[i].points = entries[i].second;
  }
  return bytesOfRecord(list);
}

std::vector<uint8_t> action(uint16_t kind, std::string_view address, std::string_view actor,
                            std::string_view newName = "", std::string_view target = "") {
  LeagueAction a;
  a.action = kind;
  a.address.set(address);
  a.actorBbsName.set(actor);
  a.newName.set(newName);
  a.targetBbsName.set(target);
  return bytesOfRecord(a);
}

std::vector<uint8_t> spyInfo(std::string_view address, const SpyPlayerRecord &player) {
  SpyInfo info;
  info.address.set(address);
  info.player = player;
  return bytesOfRecord(info);
}

LeagueTenBestEntry best(std::string_view name, uint32_t points, std::string_view address) {
  LeagueTenBestEntry e;
  e.name.set(name);
  e.points = points;
  e.address.set(address);
  return e;
}

// --- Spy databases ---

TEST(LeagueSpy, MergeOfAnArrivedListCases) {
  const SpyPlayerRecord known = spyPlayer("Old Name", "Known", 9, 0, 3, 777);
  const SpyPlayerRecord unspied = spyPlayer("Plain", "Plain", -1);
  const struct {
    const char *what;
    std::vector<SpyPlayerRecord> old, arrived, expected;
  } cases[] = {
      {"a first list is taken as it is",
       {},
       {spyPlayer("A", "a", -1), spyPlayer("B", "b", -1)},
       {spyPlayer("A", "a", -1), spyPlayer("B", "b", -1)}},
      {"a known player keeps his spy information and takes the new name and sex",
       {known},
       {spyPlayer("New Name", "Known", -1, 1)},
       {spyPlayer("New Name", "Known", 9, 1, 3, 777)}},
      {"players no longer listed disappear; the list's order is kept",
       {unspied, known},
       {spyPlayer("N", "New", -1), spyPlayer("Old Name", "Known", -1)},
       {spyPlayer("N", "New", -1), known}},
      {"a known name listed twice: only the first survives",
       {known},
       {spyPlayer("First", "Known", -1), spyPlayer("Second", "Known", -1)},
       {spyPlayer("First", "Known", 9, 0, 3, 777)}},
      {"an unknown name listed twice stays twice",
       {},
       {spyPlayer("One", "Twice", -1), spyPlayer("Two", "Twice", -1)},
       {spyPlayer("One", "Twice", -1), spyPlayer("Two", "Twice", -1)}},
      {"an empty list empties the database", {known}, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Member m;
    writeRecords<SpyIndexRecord>(m.file("GPIBBS.SPY"),
                                 {spyIndex(kPeerA, 4, 10, 99), spyIndex(kPeerB, 2)});
    writeRecords<SpyPlayerRecord>(m.file("GPSPYDB.004"), c.old);
    writeRecords<SpyPlayerRecord>(m.file("GPSPYDBT.004"), c.arrived);
    EXPECT_EQ(mergeArrivedPlayerLists(m.run), 1u);
    EXPECT_EQ(readRecords<SpyPlayerRecord>(m.file("GPSPYDB.004")), c.expected);
    EXPECT_FALSE(std::filesystem::exists(m.file("GPSPYDBT.004")));
    EXPECT_FALSE(std::filesystem::exists(m.file("GPSPYDB.TMP")));
    EXPECT_EQ(readRecords<SpyIndexRecord>(m.file("GPIBBS.SPY")),
              (std::vector{spyIndex(kPeerA, 4, 10, static_cast<uint16_t>(c.expected.size())),
                           spyIndex(kPeerB, 2)}));
  }
}

TEST(LeagueSpy, PlayerListsGetDatabasesOnceTheSenderIsKnown) {
  Member m;
  // No GPIBBS.SPY: the list is dropped.
  m.receive(kTypeNameList, kPeerA, nameList(kPeerA, {{"Ann", "Annie"}}));
  EXPECT_EQ(importNameLists(m.run), 0u);
  EXPECT_TRUE(m.dir.messages().empty());

  // B is known with a database; A becomes known through its BBSINFO.
  writeRecords<SpyIndexRecord>(m.file("GPIBBS.SPY"), {spyIndex(kPeerB, 1)});
  writeRecords<SpyPlayerRecord>(m.file("GPSPYDB.001"), {spyPlayer("Bob", "Bob B", 5, 0, 1, 50)});
  m.receive(kTypeNameList, kPeerA, nameList(kPeerA, {{"Ann", "Annie"}}));
  EXPECT_EQ(importNameLists(m.run), 0u); // A has no record yet
  m.receive(kTypeBbsInfo, kPeerA, bbsInfo(kPeerA, 4242));
  EXPECT_EQ(importBbsInfo(m.run), 1u);
  // The smallest number without a database file is taken (a departed member's freed number
  // would be): 1 and 2 exist.
  writeRecords<SpyPlayerRecord>(m.file("GPSPYDB.002"), {});
  m.receive(kTypeNameList, kPeerA, nameList(kPeerA, {{"Ann", "Annie"}, {"Al", "Alan"}}));
  m.receive(kTypeNameList, kPeerB, nameList(kPeerB, {{"Bob B", "Bobby"}}));
  EXPECT_EQ(importNameLists(m.run), 2u);
  EXPECT_EQ(mergeArrivedPlayerLists(m.run), 2u);

  EXPECT_EQ(readRecords<SpyIndexRecord>(m.file("GPIBBS.SPY")),
            (std::vector{spyIndex(kPeerB, 1, 0, 1), spyIndex(kPeerA, 3, 4242, 2)}));
  EXPECT_EQ(readRecords<SpyPlayerRecord>(m.file("GPSPYDB.003")),
            (std::vector{spyPlayer("Annie", "Ann", -1, 1), spyPlayer("Alan", "Al", -1, 1)}));
  EXPECT_EQ(readRecords<SpyPlayerRecord>(m.file("GPSPYDB.001")),
            (std::vector{spyPlayer("Bobby", "Bob B", 5, 1, 1, 50)}));
  EXPECT_TRUE(m.dir.messages().empty());
}

TEST(LeagueSpy, NameChangesAndSpyAnswersUpdateTheDatabase) {
  Member m;
  writeRecords<SpyIndexRecord>(m.file("GPIBBS.SPY"), {spyIndex(kPeerA, 1), spyIndex(kPeerB, 0)});
  writeRecords<SpyPlayerRecord>(m.file("GPSPYDB.001"),
                                {spyPlayer("Ann", "Ann A", -1), spyPlayer("Al", "Al A", -1)});
  m.receive(kTypeActions, kPeerA, action(0, kPeerA, "Al A", "Alexander"));
  m.receive(kTypeActions, kPeerB, action(0, kPeerB, "Bob B", "Robert")); // no database yet
  m.receive(kTypeActions, kPeerA, action(2, kPeerA, "Ann A", "Ignored"));
  EXPECT_EQ(importActions(m.run), 3u);
  // B has no database: it is asked for its player list.
  EXPECT_EQ(m.sent(kTypeListRequest, kPeerB).size(), 1u);
  EXPECT_TRUE(m.sent(kTypeListRequest, kPeerA).empty());

  m.receive(kTypeSpyInfo, kPeerA, spyInfo(kPeerA, spyPlayer("Ann", "Ann A", 14, 1, 4, 9000)));
  EXPECT_EQ(importSpyInfo(m.run), 1u);
  EXPECT_EQ(
      readRecords<SpyPlayerRecord>(m.file("GPSPYDB.001")),
      (std::vector{spyPlayer("Ann", "Ann A", 14, 1, 4, 9000), spyPlayer("Alexander", "Al A", -1)}));
}

TEST(LeagueSpy, ExportKeepsOneRecordPerMemberAndAsksThoseWithoutADatabase) {
  Member m;
  const std::string departed = "9:9/9";
  writeRecords<SpyIndexRecord>(m.file("GPIBBS.SPY"),
                               {spyIndex(departed, 2, 5, 1), spyIndex(kPeerA, 1, 7, 3)});
  writeRecords<SpyPlayerRecord>(m.file("GPSPYDB.002"), {spyPlayer("X", "X", -1)});
  writeRecords<SpyPlayerRecord>(m.file("GPSPYDB.001"), {spyPlayer("Y", "Y", -1)});
  requestPlayerLists(m.run);
  // The records kept in their order, then the links that had none (this system's own link
  // included).
  EXPECT_EQ(readRecords<SpyIndexRecord>(m.file("GPIBBS.SPY")),
            (std::vector{spyIndex(kPeerA, 1, 7, 3), spyIndex(kUs, 0), spyIndex(kPeerB, 0)}));
  EXPECT_FALSE(std::filesystem::exists(m.file("GPSPYDB.002")));
  EXPECT_TRUE(std::filesystem::exists(m.file("GPSPYDB.001")));
  EXPECT_FALSE(std::filesystem::exists(m.file("GPIBBS.TMP")));
  EXPECT_EQ(m.sent(kTypeListRequest, kPeerB).size(), 1u);
  EXPECT_TRUE(m.sent(kTypeListRequest, kPeerA).empty());
  EXPECT_TRUE(m.sent(kTypeListRequest, kUs).empty());
}

TEST(LeagueSpy, ListRequestsAreAnsweredExceptOwnAndWithoutPlayers) {
  Member m;
  m.receive(kTypeListRequest, kPeerA, bytesOfRecord([] {
              ListRequest r;
              r.address.set(kUs);
              return r;
            }()));
  m.receive(kTypeListRequest, kPeerA, bytesOfRecord([] {
              ListRequest r;
              r.address.set(kPeerA);
              return r;
            }()));
  EXPECT_EQ(importListRequests(m.run), 0u); // own request ignored; no players to send
  writeRecords<UserRecord>(m.file("GP3077.USR"), {user("Joe", "J", 1)});
  m.receive(kTypeListRequest, kPeerB, bytesOfRecord([] {
              ListRequest r;
              r.address.set(kPeerB);
              return r;
            }()));
  EXPECT_EQ(importListRequests(m.run), 1u);
  EXPECT_EQ(m.sent(kTypeNameList, kPeerB).size(), 1u);
  EXPECT_TRUE(m.sent(kTypeNameList, kPeerA).empty());
}

TEST(LeagueSpy, AnEmptyUserFileSendsZeroPointsAndNoListButMarksItSent) {
  Member m;
  writeRecords<UserRecord>(m.file("GP3077.USR"), {});
  ASSERT_TRUE(sendBbsInfo(m.run));
  sendPlayerListOnce(m.run);
  EXPECT_EQ(m.sent(kTypeBbsInfo, kPeerA), std::vector<std::vector<uint8_t>>{bbsInfo(kUs, 0)});
  EXPECT_TRUE(m.sent(kTypeNameList, kPeerA).empty());
  EXPECT_TRUE(std::filesystem::exists(m.file("SENTLIST.PL")));
}

// --- League ten-best ---

TEST(LeagueTenBest, MergeCases) {
  std::vector<LeagueTenBestEntry> ten;
  for (uint32_t i = 0; i < 10; ++i)
    ten.push_back(best("P" + std::to_string(i), 1000 - i * 100, kPeerA));
  std::vector<LeagueTenBestEntry> equalFifth = ten;
  equalFifth.insert(equalFifth.begin() + 4, best("New", 600, kPeerB));
  equalFifth.pop_back();
  std::vector<LeagueTenBestEntry> three(ten.begin(), ten.begin() + 3);
  std::vector<LeagueTenBestEntry> threeAndLast = three;
  threeAndLast.push_back(best("Low", 1, kPeerB));

  const struct {
    const char *what;
    bool fileExists;
    std::vector<LeagueTenBestEntry> before;
    LeagueTenBestEntry entry;
    TenBestResult result;
    std::vector<LeagueTenBestEntry> after;
  } cases[] = {
      {"no file: the entry alone",
       false,
       {},
       best("A", 5, kPeerA),
       TenBestResult::kFirst,
       {best("A", 5, kPeerA)}},
      {"equal to the fifth: goes before it, the tenth drops", true, ten, best("New", 600, kPeerB),
       TenBestResult::kEntered, equalFifth},
      {"the same entry again: nothing changes", true, ten, ten[3], TenBestResult::kAlready, ten},
      {"same name and points from another BBS is another entry",
       true,
       three,
       best("P0", 1000, kPeerB),
       TenBestResult::kEntered,
       {best("P0", 1000, kPeerB), ten[0], ten[1], ten[2]}},
      {"below ten entries: nothing changes", true, ten, best("Low", 1, kPeerB),
       TenBestResult::kTooFew, ten},
      {"below fewer than ten: appended", true, three, best("Low", 1, kPeerB),
       TenBestResult::kEntered, threeAndLast},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Member m;
    if (c.fileExists)
      writeRecords<LeagueTenBestEntry>(m.file("GPIBBEST.TEN"), c.before);
    EXPECT_EQ(mergeLeagueTenBest(m.dir.path(), c.entry), c.result);
    EXPECT_EQ(readRecords<LeagueTenBestEntry>(m.file("GPIBBEST.TEN")), c.after);
  }
}

TEST(LeagueTenBest, ListsArriveWithTheSendersAddressAndTwiceChangesNothing) {
  Member m;
  TenBestEntry local;
  local.name.set("Mine");
  local.points = 50;
  writeRecords<TenBestEntry>(m.file("GPBEST.TEN"), {local});
  refreshLocalBest(m.run);
  const auto list = tenBest(kPeerA, {{"Top", 900}, {"Mid", 50}});
  m.receive(kTypeTenBest, kPeerA, list);
  m.receive(kTypeTenBest, kPeerA, list);
  EXPECT_EQ(importTenBest(m.run), 2u);
  EXPECT_EQ(
      readRecords<LeagueTenBestEntry>(m.file("GPIBBEST.TEN")),
      (std::vector{best("Top", 900, kPeerA), best("Mid", 50, kPeerA), best("Mine", 50, kUs)}));
}

TEST(LeagueTenBest, AListOfMoreThanTenEntriesIsDropped) {
  Member m;
  std::vector<uint8_t> list = tenBest(kPeerA, {{"Top", 900}});
  list[0] = 11;
  m.receive(kTypeTenBest, kPeerA, list);
  EXPECT_EQ(importTenBest(m.run), 0u);
  EXPECT_FALSE(std::filesystem::exists(m.file("GPIBBEST.TEN")));
  EXPECT_EQ(m.lines.size(), 1u);
  EXPECT_TRUE(m.dir.messages().empty());
}

// --- Senders and the node list ---

TEST(LeagueOrigin, APayloadNamingAnotherSenderIsRefused) {
  const SpyPlayerRecord player = spyPlayer("Ann", "Ann A", -1);
  const struct {
    std::string_view type;
    std::vector<uint8_t> payload;
    size_t (*import)(LeagueRun &);
  } cases[] = {
      {kTypeBbsInfo, bbsInfo(kPeerB, 99), importBbsInfo},
      {kTypeNameList, nameList(kPeerB, {{"Evil", "Evil"}}), importNameLists},
      {kTypeTenBest, tenBest(kPeerB, {{"Fake", 999999}}), importTenBest},
      {kTypeActions, action(0, kPeerB, "Ann A", "Renamed"), importActions},
      {kTypeSpyInfo, spyInfo(kPeerB, spyPlayer("Ann", "Ann A", 99, 0, 0, 1)), importSpyInfo},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    Member m;
    writeRecords<SpyIndexRecord>(m.file("GPIBBS.SPY"), {spyIndex(kPeerA, 0), spyIndex(kPeerB, 1)});
    writeRecords<SpyPlayerRecord>(m.file("GPSPYDB.001"), {player});
    const std::string indexBefore = readFile(m.file("GPIBBS.SPY"));
    // A sends a payload that claims to come from B.
    m.receive(c.type, kPeerA, c.payload);
    EXPECT_EQ(c.import(m.run), 0u);
    EXPECT_EQ(readFile(m.file("GPIBBS.SPY")), indexBefore);
    EXPECT_EQ(readRecords<SpyPlayerRecord>(m.file("GPSPYDB.001")), std::vector{player});
    EXPECT_FALSE(std::filesystem::exists(m.file("GPSPYDBT.001")));
    EXPECT_FALSE(std::filesystem::exists(m.file("GPIBBEST.TEN")));
    EXPECT_TRUE(m.dir.messages().empty()) << "the forged message is taken, and nothing is sent";
    ASSERT_EQ(m.lines.size(), 1u);
    EXPECT_NE(m.lines[0].find("came from 1:2/4"), std::string::npos) << m.lines[0];
  }
}

TEST(LeagueOrigin, TheNodeListComesFromTheOperatorOnly) {
  const std::vector<uint8_t> fromOperator =
      encodeNodeList(std::vector{link("1:2/4", "Op", "Op Town"), link("1:2/3", "Us", "Here")});
  const std::vector<uint8_t> forged =
      encodeNodeList(std::vector{link("6:6/6", "Evil\nNetmailDir /x")});
  const struct {
    const char *what;
    std::string operatorAddress;
    std::string_view from;
    const std::vector<uint8_t> &payload;
    bool taken;
    size_t lines;
  } cases[] = {
      {"from the operator", "1:2/4", kPeerA, fromOperator, true, 0},
      {"from another member", "1:2/4", kPeerB, forged, false, 1},
      {"without OperatorAddress: taken, with a warning", "", kPeerB, fromOperator, true, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Member m;
    m.config.operatorAddress = c.operatorAddress;
    const auto linksBefore = m.config.links;
    m.receive(kTypeNodeList, c.from, c.payload);
    EXPECT_EQ(importNodeLists(m.run),
              c.taken ? NodeListImport::kReplaced : NodeListImport::kUnchanged);
    EXPECT_EQ(m.lines.size(), c.lines);
    EXPECT_TRUE(m.dir.messages().empty());
    if (!c.taken) {
      EXPECT_EQ(m.config.links, linksBefore);
      EXPECT_FALSE(std::filesystem::exists(m.file("GPNODE.LST")));
      continue;
    }
    EXPECT_EQ(m.config.links, *decodeNodeList(fromOperator));
    EXPECT_EQ(readFile(m.file("GPNODE.LST")),
              ";Only the central system operator should change this node list!\n"
              "LinkWith        1:2/4\nLinkName        Op\nLinkLocation    Op Town\n\n"
              "LinkWith        1:2/3\nLinkName        Us\nLinkLocation    Here\n\n");
  }
}

TEST(LeagueOrigin, ANodeListLineBreakCannotAddKeywords) {
  Member m;
  m.receive(kTypeNodeList, kPeerA,
            encodeNodeList(std::vector{link("1:2/4", "Evil\nNetmailDir /tmp")}));
  m.config.operatorAddress = "1:2/4";
  EXPECT_EQ(importNodeLists(m.run), NodeListImport::kReplaced);
  EXPECT_EQ(m.config.links[0].name.view(), "Evil NetmailDir /tmp");
  EXPECT_EQ(readFile(m.file("GPNODE.LST")).find("\nNetmailDir"), std::string::npos);
}

TEST(LeagueImport, MailAndNewsArrive) {
  Member m;
  LeagueMail mail;
  mail.senderName.set("Far Joe");
  mail.senderBbsName.set("Joe");
  mail.senderAddress.set(kPeerA);
  mail.recipientAddress.set(kUs);
  mail.recipientName.set("Me");
  mail.recipientBbsName.set("Me Caller");
  mail.firstGroupLines = 1;
  mail.lines[0].set("Hello");
  // Addressed to this system by the header, but the mail names another address text.
  LeagueMail other = mail;
  other.recipientAddress.set("1:2/3.0");
  for (const LeagueMail *one : {&mail, &other}) {
    league::InterBbsConfig peer = m.dir.config(std::string(kPeerA), leagueTag(kGame, kTypeMail));
    Random r;
    Netmail sender(peer, r, [] { return kFixedTime; });
    ASSERT_EQ(sender.sendLeagueMail(*one), IbbsStatus::kOk);
  }
  EXPECT_EQ(importLeagueMail(m.run), 1u);
  EXPECT_TRUE(m.dir.messages().empty());
  std::array<uint8_t, LeagueMail::kSize> expected{};
  mail.encode(expected.data());
  EXPECT_EQ(readFile(m.file("GPIBBS.MIN")), std::string(expected.begin(), expected.end()));

  std::array<uint8_t, NewsEntry::kSize> news{};
  NewsEntry::make("Big day", "Joe", "Far BBS", kNewsLeagueAnnouncement).encode(news);
  m.receive(kTypeNews, kPeerA, news);
  EXPECT_EQ(importNews(m.run), 1u);
  EXPECT_EQ(readFile(m.file("GPNEWS.TOD")), std::string(news.begin(), news.end()));
}

} // namespace
} // namespace gp::league
