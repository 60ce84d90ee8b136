/*
 * Runs the reset utility with queued menu keys and checks, by which files remain, what each choice
 * deletes. fill() lays out the files of a game and of a league, run() passes the keys to a new
 * node and turns the DoorExit that ends the utility into its errorlevel, and the test compares the
 * directory with one name list per group.
 */
#include "game/maintenance/reset.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

class Reset : public MaintWorld {
protected:
  // A game in play that is also in a league.
  void fill() {
    // Also supplies GP3077.USR and GP3077.SCR, which the game list expects but the loop below does
    // not create.
    setPlayers({player(0, 1), player(1, 2)});
    for (const char *name :
         {"GPLAST.MNT",   "GPGAME.DAY",  "GP3077.MSG",   "GP3077.MSX",   "SENTBEST.TEN",
          "SENTLIST.PL",  "u0000001.on", "U0000002.STS", "MNU1.DAT",     "FEV2.DAT",
          "n0000001.sts", "MAINT.RUN",   "GPNODE.LST",   "GPSPYDB.001",  "GPIBBS.SPY",
          "GPIBBS.TMP",   "GPIBBS.MIN",  "GPIBBEST.TEN", "GPSPYDBT.002", "GPNEWS.TOD"})
      touch(dir.file(name));
  }
  int run(std::string_view keys) {
    auto n = node();
    n->kit->queueKeys(keys);
    try {
      resetUtility(n->ctx);
    } catch (const DoorExit &exit) {
      return exit.errorlevel;
    }
    // Reached only if resetUtility returns instead of throwing; -1 can't pass for the expected 10.
    return -1;
  }
};

TEST_F(Reset, ChoicesDeleteTheirFilesAndEveryPathEndsWithTen) {
  const std::vector<std::string> game = {"GP3077.USR", "GP3077.SCR", "GPLAST.MNT",   "GPGAME.DAY",
                                         "GP3077.MSG", "GP3077.MSX", "u0000001.on",  "U0000002.STS",
                                         "MNU1.DAT",   "FEV2.DAT",   "n0000001.sts", "MAINT.RUN"};
  const std::vector<std::string> league = {"GPNODE.LST",  "GPSPYDB.001", "GPIBBS.SPY",
                                           "GPIBBS.TMP",  "GPIBBS.MIN",  "GPIBBEST.TEN",
                                           "GPSPYDBT.002"};
  struct Case {
    std::string keys;
    bool gameGone, leagueGone;
  };
  const Case cases[] = {{"1Y", true, false},
                        {"1N", false, false},
                        {"2Y", false, true},
                        {"2N", false, false},
                        {"Q", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    // Every case shares one directory, so what "1Y" deleted must be back before "1N" can show that
    // nothing goes.
    fill();
    EXPECT_EQ(run(c.keys), 10);
    for (const std::string &name : game)
      EXPECT_EQ(has(name), !c.gameGone) << name;
    for (const std::string &name : league)
      EXPECT_EQ(has(name), !c.leagueGone) << name;
    // Either deletion takes this file, so it is in neither list and survives only "1N", "2N" and
    // "Q".
    EXPECT_EQ(has("SENTLIST.PL"), !(c.gameGone || c.leagueGone));
    EXPECT_TRUE(has("GPNEWS.TOD"));
  }
}

} // namespace
} // namespace gp::testing
