// The game's side of the league at start-up: the netmail directory check and -IBBSM, the
// import of waiting league mail, through the scripted kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/door/door_context.h"
#include "game/maintenance/sysop_runs.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"
#include "league/league_messages.h"
#include "tests/league/exchange_fixture.h"

namespace gp {
namespace {

using namespace gp::testing;
using namespace gp::league;

struct GameStart {
  explicit GameStart(std::string_view netmailDir = "netmail") {
    writeFile(member.file("INTERBBS.CFG"),
              "SystemAddress 1:2/3\nNetmailDir " + std::string(netmailDir) + "\n");
    writeFile(member.file("GPNODE.LST"), "LinkWith 1:2/3\nLinkWith 1:2/4\n");
    ctx.settings.interBbs = true;
    ctx.settings.interBbsGameNumber = kGame;
    ctx.gameDirectory = member.dir.path();
    auto scripted = std::make_unique<ScriptedKit>();
    kit = scripted.get();
    ctx.kit = std::move(scripted);
    ctx.display = std::make_unique<Display>(*ctx.kit, ctx.settings, ctx.random, kit->clock());
  }

  void sendMail(const LeagueMail &mail) {
    InterBbsConfig peer = member.dir.config(std::string(kPeerA), leagueTag(kGame, kTypeMail));
    Random r;
    Netmail sender(peer, r);
    ASSERT_EQ(sender.sendLeagueMail(mail), IbbsStatus::kOk);
  }

  Member member;
  DoorContext ctx;
  ScriptedKit *kit = nullptr;
};

TEST(GameLeagueStart, MailImportTakesTheWaitingMail) {
  GameStart game;
  LeagueMail mail;
  mail.senderName.set("Far Joe");
  mail.senderAddress.set(kPeerA);
  mail.recipientAddress.set(kUs);
  mail.recipientName.set("Ann A");
  mail.firstGroupLines = 1;
  mail.lines[0].set("Hello");
  game.sendMail(mail);
  // News waits for gpibbs: the game takes only the league mail.
  game.member.receive(kTypeNews, kPeerA, std::array<uint8_t, NewsEntry::kSize>{});

  loadInterBbsConfig(game.ctx);
  importInterBbsMail(game.ctx);

  EXPECT_NE(game.kit->text().find("##> Getting InterBBS Mail"), std::string::npos);
  EXPECT_EQ(game.kit->exitLevel(), -1); // play goes on
  std::array<uint8_t, LeagueMail::kSize> expected{};
  mail.encode(expected.data());
  EXPECT_EQ(readFile(game.member.file("GPIBBS.MIN")),
            std::string(expected.begin(), expected.end()));
  EXPECT_EQ(game.member.dir.messages().size(), 1u);
}

TEST(GameLeagueStart, NoNetmailDirectoryEndsTheDoor) {
  GameStart game("nowhere");
  EXPECT_THROW(loadInterBbsConfig(game.ctx), DoorExit);
  EXPECT_EQ(game.kit->exitLevel(), 10);
  EXPECT_NE(game.kit->text().find("NETMAIL DIR NOT FOUND"), std::string::npos);
}

// What the sysop must hear of goes to the log: a netmail directory that is not there (the door
// ends), league mail that cannot be written to GPIBBS.MIN (play goes on).
TEST(GameLeagueStart, ErrorsGoToTheSysopsLog) {
  const struct {
    const char *name;
    std::string netmailDir;
    bool minIsDirectory;
    std::string line;
  } cases[] = {
      {"no netmail directory", "nowhere", false,
       "node 1: error: the netmail directory \"nowhere\" (NetmailDir of INTERBBS.CFG) is not "
       "there; the door ends"},
      {"GPIBBS.MIN cannot be written", "netmail", true,
       "node 1: error: League mail for Ann A could not be written to GPIBBS.MIN; its message "
       "waits for the next run"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    GameStart game(c.netmailDir);
    const std::string logPath = game.member.file("GP3077.LOG");
    game.ctx.log.open(logPath, "node 1");
    if (c.minIsDirectory) {
      std::filesystem::create_directory(game.member.file("GPIBBS.MIN"));
      LeagueMail mail;
      mail.senderAddress.set(kPeerA);
      mail.recipientAddress.set(kUs);
      mail.recipientName.set("Ann A");
      game.sendMail(mail);
    }
    try {
      loadInterBbsConfig(game.ctx);
      importInterBbsMail(game.ctx);
    } catch (const DoorExit &) {
    }
    std::vector<std::string> lines;
    std::istringstream in(readFile(logPath));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.size() > 20 ? line.substr(20) : line); // "YYYY-MM-DD HH:MM:SS "
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
        << ::testing::PrintToString(lines);
  }
}

} // namespace
} // namespace gp
