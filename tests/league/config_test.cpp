// The league configuration: keyword files, loading INTERBBS.CFG and GPNODE.LST, addresses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "league/ibbs_config.h"
#include "league/net_address.h"
#include "tests/league/league_fixture.h"

namespace gp::league {
namespace {

using gp::testing::LeagueDir;
using gp::testing::writeFile;

std::vector<std::pair<int, std::string>> readAll(const std::string &path) {
  std::vector<std::pair<int, std::string>> seen;
  readKeywordFile(path, kIbbsKeywords,
                  [&](int index, std::string_view value) { seen.emplace_back(index, value); });
  return seen;
}

TEST(KeywordFile, LinesCommentsAndCase) {
  LeagueDir dir;
  writeFile(dir.file("K.CFG"), "; a comment line\r\n"
                               "\r\n"
                               "   linkname   Rusty Pipe   ; the comment and its blanks go\r\n"
                               "SYSTEMADDRESS\t1:2/3\n"
                               "Unknown value\n"
                               "NetmailDir /var/spool/ftn;no blank before the comment\n"
                               "Hold\n"
                               "UserName a\rb\n"
                               "LinkLocation");
  const std::vector<std::pair<int, std::string>> expected = {{kKeyLinkName, "Rusty Pipe"},
                                                             {kKeySystemAddress, "1:2/3"},
                                                             {kKeyNetmailDir, "/var/spool/ftn"},
                                                             {kKeyHold, ""},
                                                             {kKeyUserName, "a"},
                                                             {kKeyLinkLocation, ""}};
  EXPECT_EQ(readAll(dir.file("K.CFG")), expected);
  EXPECT_EQ(readKeywordFile(dir.file("MISSING.CFG"), kIbbsKeywords, [](int, std::string_view) {}),
            IbbsStatus::kNoConfigFile);
}

TEST(KeywordFile, ValuesAndTheirLimits) {
  struct Case {
    std::string lines;
    std::function<void(const InterBbsConfig &, const IbbsProgramValues &)> check;
  } cases[] = {
      {"SystemAddress 21:3077/101.12345678901234567890\n",
       [](auto &c, auto &) { EXPECT_EQ(c.address, "21:3077/101.12345678901"); }},
      {"UserName 123456789012345678901234567890123456789\n",
       [](auto &c, auto &) { EXPECT_EQ(c.tag.size(), 35u); }},
      {"Crash Yes\nHold yes\nEraseOnSend NO\nEraseOnReceive no\n",
       [](auto &c, auto &) {
         EXPECT_TRUE(c.crash);
         EXPECT_TRUE(c.hold);
         EXPECT_FALSE(c.eraseOnSend);
         EXPECT_FALSE(c.eraseOnReceive);
       }},
      {"Crash Yes\nCrash Maybe\nEraseOnSend 0\n",
       [](auto &c, auto &) {
         EXPECT_TRUE(c.crash);
         EXPECT_TRUE(c.eraseOnSend);
       }},
      {"LinkName Before any link\nLinkWith 1:2/3\nLinkLocation Harbour\n",
       [](auto &c, auto &) {
         ASSERT_EQ(c.links.size(), 1u);
         EXPECT_EQ(c.links[0].name.view(), "");
         EXPECT_EQ(c.links[0].location.view(), "Harbour");
       }},
      {"InterBBS No\nInterBBSOperator\nInterBBSGameNumber 42\nSystemName The Rusty Pipe\n",
       [](auto &, auto &p) {
         EXPECT_TRUE(p.interBbs);
         EXPECT_TRUE(p.interBbsOperator);
         EXPECT_EQ(p.gameNumber, 42);
         EXPECT_EQ(p.systemName, "The Rusty Pipe");
       }},
  };
  LeagueDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    writeFile(dir.file("K.CFG"), c.lines);
    InterBbsConfig config;
    IbbsProgramValues program;
    readKeywordFile(dir.file("K.CFG"), kIbbsKeywords, [&](int index, std::string_view value) {
      applyIbbsKeyword(index, value, config, &program, true);
    });
    c.check(config, program);
  }
}

TEST(LoadConfig, DefaultsThenBothFilesInOrder) {
  LeagueDir dir;
  std::filesystem::create_directory(dir.file("FDNETMAIL"));
  InterBbsConfig config;
  ASSERT_EQ(loadInterBbsConfig(config, 7, dir.path()), ConfigLoad::kOk);
  EXPECT_EQ(config.address, "0:000/000");
  EXPECT_EQ(config.tag, "#@GPG#00007 IBBS");
  EXPECT_EQ(config.netmailDir, dir.file("FDNETMAIL"));
  EXPECT_FALSE(config.crash);
  EXPECT_FALSE(config.hold);
  EXPECT_TRUE(config.eraseOnSend);
  EXPECT_TRUE(config.eraseOnReceive);
  EXPECT_TRUE(config.links.empty());

  // Names in any case; the node list's links follow those of INTERBBS.CFG; the operator's
  // address is taken from INTERBBS.CFG only.
  writeFile(dir.file("interbbs.cfg"), "SystemAddress 1:2/3\nNetmailDir C:MAILDIR\\\n"
                                      "LinkWith 1:2/1\nOperatorAddress 1:2/1\n");
  writeFile(dir.file("GpNode.Lst"), "LinkWith 1:2/3\nLinkName Here\nOperatorAddress 1:2/9\n"
                                    "LinkWith 1:2/4\n");
  std::filesystem::create_directory(dir.file("MailDir"));
  IbbsProgramValues program;
  ASSERT_EQ(loadInterBbsConfig(config, 7, dir.path(), &program), ConfigLoad::kOk);
  EXPECT_EQ(config.address, "1:2/3");
  EXPECT_EQ(config.netmailDir, dir.file("MailDir"));
  ASSERT_EQ(config.links.size(), 3u);
  EXPECT_EQ(config.links[0].address.view(), "1:2/1");
  EXPECT_EQ(config.links[1].name.view(), "Here");
  EXPECT_EQ(config.links[2].address.view(), "1:2/4");
  EXPECT_EQ(config.operatorAddress, "1:2/1");
  EXPECT_EQ(linkNameOf(config, "1:2/3"), "Here");
  EXPECT_EQ(linkNameOf(config, "1:2/3.0"), std::nullopt);
}

TEST(LoadConfig, NetmailDirectoryCheck) {
  LeagueDir dir;
  std::filesystem::create_directory(dir.file("mail"));
  writeFile(dir.file("plain"), "x");
  struct Case {
    std::string value;
    ConfigLoad expected;
  } cases[] = {
      {"mail", ConfigLoad::kOk},
      {"mail\\", ConfigLoad::kOk},
      {"D:MAIL\\", ConfigLoad::kOk},
      {"D:\\NO-SUCH-MAIL\\", ConfigLoad::kNoNetmailDir},
      {dir.file("mail") + "/", ConfigLoad::kOk},
      {"plain", ConfigLoad::kNoNetmailDir},
      {"plain\\", ConfigLoad::kNoNetmailDir},
      {"missing", ConfigLoad::kNoNetmailDir},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    writeFile(dir.file("INTERBBS.CFG"), "NetmailDir " + c.value + "\n");
    InterBbsConfig config;
    EXPECT_EQ(loadInterBbsConfig(config, 1, dir.path()), c.expected);
  }
}

TEST(LoadConfig, AtMost255Links) {
  LeagueDir dir;
  std::filesystem::create_directory(dir.file("FDNETMAIL"));
  std::string list;
  for (int i = 1; i <= 257; ++i)
    list += "LinkWith 1:1/" + std::to_string(i) + "\nLinkName Board " + std::to_string(i) + "\n";
  writeFile(dir.file("GPNODE.LST"), list);
  InterBbsConfig config;
  ASSERT_EQ(loadInterBbsConfig(config, 1, dir.path()), ConfigLoad::kOk);
  ASSERT_EQ(config.links.size(), 255u);
  EXPECT_EQ(config.ignoredLinks, 2u);
  // The names of the members left out do not land on the last one kept.
  EXPECT_EQ(config.links[254].address.view(), "1:1/255");
  EXPECT_EQ(config.links[254].name.view(), "Board 255");
}

TEST(LinkEntry, BytesAndTermination) {
  LinkEntry e;
  e.address.set("21:3077/101");
  e.name.set("Rusty Pipe");
  e.location.set("Harbour");
  uint8_t bytes[LinkEntry::kSize];
  e.encode(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 12), std::string("21:3077/101\0", 12));
  EXPECT_EQ(bytes[24], 'R');
  EXPECT_EQ(bytes[65], 'H');
  EXPECT_EQ(LinkEntry::decode(bytes), e);

  // Fields without a NUL from a peer end within their width.
  std::fill(std::begin(bytes), std::end(bytes), 'A');
  const LinkEntry d = LinkEntry::decode(bytes);
  EXPECT_EQ(d.address.view(), std::string(23, 'A'));
  EXPECT_EQ(d.name.view(), std::string(40, 'A'));
  EXPECT_EQ(d.location.view(), std::string(40, 'A'));
}

TEST(NetAddressText, Parsing) {
  struct Case {
    std::string text;
    NetAddress expected;
  } cases[] = {
      {"21:3077/101.5", {21, 3077, 101, 5}},
      {"21:3077/101", {21, 3077, 101, 0}},
      {"3077/101.5", {0, 3077, 101, 5}},
      {"3077/101", {0, 3077, 101, 0}},
      {"0:000/000", {0, 0, 0, 0}},
      {"21:3077", {21, 3077, 0, 0}},  // stops at the missing node
      {"21:x/101", {21, 0, 0, 0}},    // stops at the first part that does not match
      {"1:70000/1", {1, 4464, 1, 0}}, // 16-bit fields
      {"", {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseNetAddress(c.text), c.expected);
  }
}

TEST(NetAddressText, AddressedTo) {
  const NetAddress own{21, 3077, 101, 0};
  EXPECT_TRUE(addressedTo({21, 3077, 101, 0}, own));
  EXPECT_TRUE(addressedTo({0, 3077, 101, 0}, own)); // no zone in the to-name
  EXPECT_TRUE(addressedTo({21, 3077, 101, 0}, {0, 3077, 101, 0}));
  EXPECT_FALSE(addressedTo({22, 3077, 101, 0}, own));
  EXPECT_FALSE(addressedTo({21, 3077, 101, 1}, own)); // a point of this system
  EXPECT_FALSE(addressedTo({21, 3077, 102, 0}, own));
}

TEST(LeagueTag, Format) {
  EXPECT_EQ(leagueTag(42, "NODELIST"), "#@GPG#00042 NODELIST");
  EXPECT_EQ(leagueTag(123456, "MAIL"), "#@GPG#123456 MAIL");
}

} // namespace
} // namespace gp::league
