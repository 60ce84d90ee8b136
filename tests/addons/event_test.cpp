// The add-on street event over the scripted kit: a fight that meets one of the sysop's event
// modules, the offer, the module run (the kit's command stands in for it) and the player taken
// back; and the built-in events alone while no event list is installed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/dosfs.h"
#include "common/line_numbers.h"
#include "game/addons/addons.h"
#include "game/street/central_park.h"
#include "tests/combat/combat_world.h"

namespace gp {
namespace {

using testing::CombatWorld;
using testing::seedWhere;

void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A module that hands back 250 more dollars through the text file.
void moneyModule(CombatWorld &w) {
  w.kit->onRunCommand = [&w](std::string_view) {
    const std::string stt = w.ctx.store->gamePath(nodeFileName(w.kit->info().node, "stt"));
    std::string text = readFile(stt);
    text.replace(text.find("\r\n1000\r\n"), 8, "\r\n1250\r\n");
    writeFile(stt, text);
    removeName(w.ctx.store->gameDir(), nodeFileName(w.kit->info().node, "sts"));
  };
}

TEST(AddOnEvent, AFightMeetsAnEventModuleTheCallerMayTry) {
  for (char answer : {'Y', 'N'}) {
    SCOPED_TRACE(answer);
    CombatWorld w;
    writeFile(w.dir.file("3RDEVENT.DAT"),
              "`@Zora's Tent\r\nzora {5}\r\nBoss Only\r\nboss {5000}\r\n");
    w.kit->info().securityLevel = 10;
    loadAddOnLists(w.ctx);
    ASSERT_TRUE(w.ctx.addOnEvents);
    moneyModule(w);
    // random(9) = 0: the event module; random(1) picks the only entry the caller may see.
    w.ctx.random.seed(seedWhere([](Random &r) { return r.randomBelow(9) == 0; }));
    w.kit->queueKeys(std::string(1, answer));
    EXPECT_EQ(w.run([&] { streetFight(w.ctx); }), std::nullopt);
    EXPECT_TRUE(w.inOrder({w.line(kLineStreetGoingOn), "Zora's Tent", w.line(kLineCheckItOut)}));
    EXPECT_EQ(w.player().fightsLeft, 20) << "an event costs no fight";
    bool ran = false;
    for (const std::string &call : w.kit->calls()) {
      if (call.rfind("run ", 0) == 0) {
        ran = true;
        EXPECT_NE(call.find("; zora -U" + std::to_string(w.me()) + " -N"), std::string::npos)
            << call;
      }
    }
    EXPECT_EQ(ran, answer == 'Y');
    EXPECT_EQ(w.player().money, answer == 'Y' ? 1250u : 1000u);
    EXPECT_EQ(w.kit->keysLeft(), 0u);
  }
}

TEST(AddOnEvent, WithoutAnEventListTheStreetHasItsOwnEventsOnly) {
  CombatWorld w;
  loadAddOnLists(w.ctx);
  EXPECT_FALSE(w.ctx.addOnEvents);
  // The list appearing later does not switch the events on during this run.
  writeFile(w.dir.file("3RDEVENT.DAT"), "Tent\r\ntent\r\n");
  loadAddOnLists(w.ctx);
  EXPECT_FALSE(w.ctx.addOnEvents);
  // An event list none of whose entries the caller may see offers nothing either.
  CombatWorld high;
  writeFile(high.dir.file("3RDEVENT.DAT"), "Tent\r\ntent {90}\r\n");
  loadAddOnLists(high.ctx);
  EXPECT_FALSE(high.ctx.addOnEvents);
}

} // namespace
} // namespace gp
