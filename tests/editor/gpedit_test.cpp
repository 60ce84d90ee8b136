// The real gpedit under a pseudo-terminal: keys typed at its screens, the user and score files
// read back.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/editor/editor_world.h"

#include "common/le.h"
#include "tests/common/online_flag.h"

namespace gp::editor::e2etest {
namespace {

using namespace std::chrono_literals;

// The bytes of one field of record `number` in the user file's bytes.
std::string fieldBytes(const std::string &users, int number, size_t offset, size_t length) {
  // A record starts at its number times the record size, so player 1's fights lie one whole record
  // after player 0's.
  const size_t at = static_cast<size_t>(number) * UserRecord::kSize + offset;
  // Tests poll the file while gpedit may be writing it. A field beyond the end gives an empty
  // string, which fails the comparison and keeps the poll going, where substr past the end would
  // throw.
  return at + length <= users.size() ? users.substr(at, length) : std::string();
}

// Fills the rest of the field with NULs, so a comparison covers the whole field: "New Name" in 25
// bytes is 8 letters and 17 NULs, and leftovers of a longer old name would show.
std::string text(std::string_view s, size_t field) {
  std::string out(s);
  out.resize(field, '\0');
  return out;
}

// The value is narrowed to int16_t; 32767, the largest one the tests pass, still fits.
std::string u16(int v) {
  std::string s(2, '\0');
  le::storeI16(reinterpret_cast<uint8_t *>(s.data()), static_cast<int16_t>(v));
  return s;
}

// Takes an unsigned value so that 4294967295 can be expected. Hit points use it too, since a
// non-negative signed number has the same bytes.
std::string u32(uint32_t v) {
  std::string s(4, '\0');
  le::storeU32(reinterpret_cast<uint8_t *>(s.data()), v);
  return s;
}

// The length of bytes also decides how much of the file is read for the comparison. A zero byte
// must therefore be written std::string(1, '\0'): the literal "\0" would become an empty string,
// which matches anything.
struct FieldBytes {
  size_t offset;
  std::string bytes;
};

// One step typed at the record screen and what it must leave in player 0's record. The list may
// also name neighbours that must keep their value, as hunger at 181 beside fights at 180. At least
// one listed byte should change, or the wait succeeds on the old file.
struct Edit {
  std::string keys;               // typed at the record screen
  std::vector<FieldBytes> expect; // the user file afterwards
};

TEST(Gpedit, EachKeyChangesItsFieldsBytes) {
  GameDir dir;
  writeRankedPlayers(dir,
                     {samplePlayer("Alpha", "Al Pha", 0), samplePlayer("Bravo", "Bra Vo", 50)});
  const std::string others = usersIn(dir).size() == 2 ? dir.read("GP3077.USR")->substr(205) : "";
  auto door = startEditor(dir);

  // Typed in this order on player 0, each after the one before it was written.
  const std::string longNumber(25, '9');
  const std::vector<Edit> edits = {
      // Fights keep their low byte and leave hunger as it was.
      {"6300\r", {{180, "\x2c"}, {181, "\x1e"}}},
      // Rocks keep their low byte and leave throwing as it was.
      {"D1000\r", {{197, "\xe8"}, {198, "\x07"}}},
      // Abilities: 300 is 44, 150 becomes 100, an empty punching keeps 9.
      {"E300\r150\r\r", {{198, "\x2c"}, {200, "\x64"}, {199, "\x09"}}},
      {"2New Name\r", {{36, text("New Name", 25)}}},
      {"3joe  user\r", {{0, text("Joe  User", 36)}}},
      {"4", {{189, "\x01"}}},
      // Hit points above the maximum become the maximum.
      {"750\r20\r", {{159, u32(20)}, {163, u32(20)}}},
      {"7\r0\r", {{159, u32(1)}, {163, u32(1)}}},
      {"8K", {{191, "\x0b"}}},
      {"8X", {{191, std::string(1, '\0')}}},
      {"9I win\r", {{61, text("I win", 41)}}},
      {"0I lose\r", {{102, text("I lose", 41)}}},
      // A 25-digit number: the largest value of the field.
      {"A" + longNumber + "\r", {{153, u16(32767)}}},
      {"B300\r", {{182, "\xff"}}},
      {"C12\r", {{151, u16(12)}}},
      {"G" + longNumber + "\r", {{155, u16(32767)}}},
      {"H150\r", {{185, "\x64"}}},
      {"I77\r", {{184, "\x4d"}}},
      {"J5\r", {{157, u16(5)}}},
      // Pot clears addiction and the days since the last hit.
      {"F1", {{193, std::string(1, '\0')}, {184, std::string(1, '\0')}, {157, u16(0)}}},
      {"K37\r", {{194, "\x02"}, {186, "\x07"}}},
      {"K1", {{194, std::string(1, '\0')}, {186, std::string(1, '\0')}}},
      {"L", {{188, "\x01"}}},
      {"L", {{188, std::string(1, '\0')}}},
      {"M" + longNumber + "\r", {{171, u32(4294967295u)}}},
      {"N12345\r", {{175, u32(12345)}}},
      {"O55\r", {{181, "\x37"}}},
      {"P3", {{192, "\x02"}}},
      {"R40\r", {{183, "\x28"}}},
      {"*Y", {{145, u16(1)}}},
      {"XY", {{188, "\x02"}}},
      // Dead becomes alive.
      {"L", {{188, std::string(1, '\0')}}},
      {"15", {{190, "\x04"}}},
  };
  for (const Edit &edit : edits) {
    SCOPED_TRACE(edit.keys);
    door->send(edit.keys);
    ASSERT_TRUE(waitForUsers(*door, dir, [&](const std::string &users) {
      return std::all_of(edit.expect.begin(), edit.expect.end(), [&](const FieldBytes &f) {
        return fieldBytes(users, 0, f.offset, f.bytes.size()) == f.bytes;
      });
    }));
  }
  // Nothing else was touched.
  EXPECT_EQ(dir.read("GP3077.USR")->substr(205), others);
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
}

TEST(Gpedit, ChoicesCancelledWithEnterWriteNothing) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0)});
  const std::string before = *dir.read("GP3077.USR");
  auto door = startEditor(dir);
  for (std::string keys : {"6\r", "2\r", "3\r", "5N\r", "7\r\r", "8\r", "F\r", "K\r", "P\r", "1\r",
                           "XN", "*N", "E\r\r\r"}) {
    door->send(keys);
  }
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
  EXPECT_EQ(*dir.read("GP3077.USR"), before);
}

TEST(Gpedit, PointsSetTheLevelWithTheStepsFromLevelOne) {
  struct Case {
    uint32_t points;
    int level;
  };
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0)});
  auto door = startEditor(dir);
  auto setPointsTo = [&](const std::string &typed) { door->send("5N" + typed + "\r"); };

  // A Hippie from 0 to 2100 points: three steps; hit points grow by 0.7 of the old maximum
  // at each (10 + 10.5 = 20, + 18.2 = 38, + 30.1 = 68).
  setPointsTo("2100");
  ASSERT_TRUE(waitForUsers(*door, dir, [](const std::string &u) {
    return fieldBytes(u, 0, 167, 4) == u32(2100) && fieldBytes(u, 0, 179, 1) == "\x03";
  }));
  UserRecord hippie = usersIn(dir)[0];
  EXPECT_EQ(hippie.strength, 9);
  EXPECT_EQ(hippie.defense, 9);
  EXPECT_EQ(hippie.maxHitPoints, 74);
  EXPECT_EQ(hippie.hitPoints, 68);

  // The same points again: nothing written. The same identity again: the steps run again.
  setPointsTo("2100");
  door->send("12");
  ASSERT_TRUE(waitForUsers(
      *door, dir, [](const std::string &u) { return fieldBytes(u, 0, 159, 4) == u32(167); }));
  EXPECT_EQ(usersIn(dir)[0].maxHitPoints, 74);

  const Case cases[] = {{499, 0}, {500, 1}, {144899, 19}, {144900, 20}, {4294967295u, 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.points);
    setPointsTo(c.points == 4294967295u ? std::string(25, '9') : std::to_string(c.points));
    ASSERT_TRUE(waitForUsers(*door, dir, [&](const std::string &u) {
      return fieldBytes(u, 0, 167, 4) == u32(c.points) &&
             fieldBytes(u, 0, 179, 1) == std::string(1, static_cast<char>(c.level));
    }));
  }
  // Below 500: level 0, and nothing else changes.
  UserRecord expected = usersIn(dir)[0];
  setPointsTo("0");
  ASSERT_TRUE(waitForUsers(
      *door, dir, [](const std::string &u) { return fieldBytes(u, 0, 167, 4) == u32(0); }));
  expected.points = 0;
  expected.level = 0;
  EXPECT_EQ(usersIn(dir)[0], expected);
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
}

// The score file holds every player once, sorted by points, each entry as the user file holds
// the player, and each player's scoreSlot names his entry.
void expectScoresAgree(const GameDir &dir) {
  const std::vector<UserRecord> users = usersIn(dir);
  const std::vector<ScoreRecord> scores = scoresIn(dir);
  ASSERT_EQ(scores.size(), users.size());
  std::set<int> seen;
  for (size_t slot = 0; slot < scores.size(); ++slot) {
    const ScoreRecord &entry = scores[slot];
    SCOPED_TRACE(slot);
    ASSERT_TRUE(entry.userNumber >= 0 && entry.userNumber < static_cast<int>(users.size()));
    EXPECT_TRUE(seen.insert(entry.userNumber).second);
    if (slot > 0) {
      EXPECT_GE(scores[slot - 1].points, entry.points);
    }
    const UserRecord &player = users[static_cast<size_t>(entry.userNumber)];
    EXPECT_EQ(entry, ScoreRecord::fromPlayer(player, entry.userNumber, false));
    EXPECT_EQ(player.scoreSlot, static_cast<int>(slot));
  }
}

TEST(Gpedit, ScoreFileStaysInOrderAfterPointChanges) {
  GameDir dir;
  writeRankedPlayers(dir,
                     {samplePlayer("Alpha", "Al Pha", 100), samplePlayer("Bravo", "Bra Vo", 5000),
                      samplePlayer("Charlie", "Char Lie", 3000),
                      samplePlayer("Delta", "Del Ta", 700), samplePlayer("Echo", "Ec Ho", 900)});
  auto door = startEditor(dir);
  struct Change {
    int player;
    uint32_t points;
  };
  // Player 0 to the top, then past nobody, then to the bottom; player 3 up between others.
  const Change changes[] = {{0, 9000}, {0, 6000}, {0, 1}, {3, 3000}, {4, 20000}, {1, 0}};
  int at = 0;
  for (const Change &c : changes) {
    SCOPED_TRACE(c.player);
    door->send(std::string(static_cast<size_t>(std::max(0, c.player - at)), ']') +
               std::string(static_cast<size_t>(std::max(0, at - c.player)), '['));
    at = c.player;
    door->send("5N" + std::to_string(c.points) + "\r");
    ASSERT_TRUE(waitForUsers(*door, dir, [&](const std::string &u) {
      return fieldBytes(u, c.player, 167, 4) == u32(c.points);
    }));
    door->pumpFor(100ms);
    expectScoresAgree(dir);
  }
  // A name change reaches the score entry too.
  door->send("2Renamed\r");
  ASSERT_TRUE(waitForUsers(*door, dir, [&](const std::string &u) {
    return fieldBytes(u, at, 36, 25) == text("Renamed", 25);
  }));
  door->pumpFor(100ms);
  expectScoresAgree(dir);
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
}

// gpedit killed while it saves a points change, at each player whose new slot it is writing
// (another process holds that player's record meanwhile): the score file is in order with every
// player once at that moment, the entries of the others unchanged and the edited player's either
// the old or the new one.
TEST(Gpedit, KilledWhileSavingAPointsChangeTheScoreFileStaysInOrder) {
  // Echo (user 0, 100 points, last) goes up to 4,000, past Delta, Charlie and Bravo.
  const std::vector<UserRecord> players = {
      samplePlayer("Echo", "Ec Ho", 100), samplePlayer("Alpha", "Al Pha", 5000),
      samplePlayer("Bravo", "Bra Vo", 3000), samplePlayer("Charlie", "Char Lie", 700),
      samplePlayer("Delta", "Del Ta", 300)};
  for (int held : {4, 3, 2}) {
    SCOPED_TRACE("killed at the new slot of user " + std::to_string(held));
    GameDir dir;
    writeRankedPlayers(dir, players);
    const std::vector<UserRecord> before = usersIn(dir);
    const std::vector<ScoreRecord> scoresBefore = scoresIn(dir);
    auto door = startEditor(dir);
    ASSERT_TRUE(door->waitForText("Press the number corresponding"));
    const int users = open((dir.path() + "/GP3077.USR").c_str(), O_RDWR | O_CLOEXEC);
    struct flock record = {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    record.l_start = static_cast<off_t>(held) * UserRecord::kSize;
    record.l_len = UserRecord::kSize;
    ASSERT_EQ(fcntl(users, F_OFD_SETLK, &record), 0);
    door->send("5N4000\r");
    ASSERT_TRUE(waitForUsers(
        *door, dir, [](const std::string &u) { return fieldBytes(u, 0, 167, 4) == u32(4000); }));
    door->pumpFor(300ms); // now waiting for the held record
    kill(door->pid(), SIGKILL);
    door->waitExit();
    close(users);

    const std::vector<ScoreRecord> scores = scoresIn(dir);
    ASSERT_EQ(scores.size(), players.size());
    std::set<int> seen;
    for (size_t slot = 0; slot < scores.size(); ++slot) {
      SCOPED_TRACE(slot);
      const ScoreRecord &entry = scores[slot];
      EXPECT_TRUE(seen.insert(entry.userNumber).second);
      if (slot > 0) {
        EXPECT_GE(scores[slot - 1].points, entry.points);
      }
      if (entry.userNumber != 0) {
        EXPECT_EQ(entry, scoresBefore[static_cast<size_t>(
                             before[static_cast<size_t>(entry.userNumber)].scoreSlot)]);
      } else {
        EXPECT_TRUE(entry.points == 100u || entry.points == 4000u) << entry.points;
      }
    }
  }
}

// The sysop's terminal gone while gpedit waits for a record in the middle of saving a points
// change: the save completes once the record is free, then the editor ends, the files agreeing.
TEST(Gpedit, HangingUpDuringASaveLetsTheSaveComplete) {
  GameDir dir;
  writeRankedPlayers(
      dir, {samplePlayer("Echo", "Ec Ho", 100), samplePlayer("Alpha", "Al Pha", 5000),
            samplePlayer("Bravo", "Bra Vo", 3000), samplePlayer("Charlie", "Char Lie", 700),
            samplePlayer("Delta", "Del Ta", 300)});
  auto door = startEditor(dir);
  ASSERT_TRUE(door->waitForText("Press the number corresponding"));
  const int users = open((dir.path() + "/GP3077.USR").c_str(), O_RDWR | O_CLOEXEC);
  struct flock record = {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_start = 3 * static_cast<off_t>(UserRecord::kSize); // Charlie, passed on the way up
  record.l_len = UserRecord::kSize;
  ASSERT_EQ(fcntl(users, F_OFD_SETLK, &record), 0);
  door->send("5N4000\r");
  ASSERT_TRUE(waitForUsers(
      *door, dir, [](const std::string &u) { return fieldBytes(u, 0, 167, 4) == u32(4000); }));
  door->pumpFor(300ms);
  door->hangUp();
  door->pumpFor(500ms);
  close(users);
  EXPECT_EQ(door->waitExit(), 10);
  expectScoresAgree(dir);
  EXPECT_EQ(scoresIn(dir)[1].userNumber, 0);
}

TEST(Gpedit, StepsThroughPlayersAndStaysAtTheEnds) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0), samplePlayer("Bravo", "Bra Vo", 0)});
  auto door = startEditor(dir);
  struct Step {
    std::string key;
    std::string shows;
  };
  const Step steps[] = {{"[", "Al Pha"}, {"]", "Bra Vo"}, {"]", "Bra Vo"}, {"[", "Al Pha"}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.key);
    door->send(s.key);
    door->pumpFor(200ms);
    ASSERT_TRUE(door->waitForText("User name:" + s.shows));
    // The key that changes something reaches the player shown.
  }
  door->send("6\x31\r");
  ASSERT_TRUE(waitForUsers(*door, dir, [](const std::string &u) {
    return fieldBytes(u, 0, 180, 1) == "\x01" && fieldBytes(u, 1, 180, 1) == "\x14";
  }));
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
}

TEST(Gpedit, OnlinePlayerGetsTheShortMenu) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0), samplePlayer("Bravo", "Bra Vo", 0)});
  // A flag nobody holds was left by a dead node: player 1 is not online.
  dir.write("u0000001.on", "");
  File node = gp::testing::holdOnlineFlag(dir.path() + "/u0000000.on");
  ASSERT_TRUE(node);
  const std::string before = *dir.read("GP3077.USR");
  auto door = startEditor(dir);
  ASSERT_TRUE(door->waitForText("This user is online and cannot be editted!"));
  EXPECT_FALSE(door->screenText().find("X - Delete") != std::string::npos);
  // Keys of the full menu are not taken.
  door->send("64LX*");
  door->pumpFor(300ms);
  EXPECT_EQ(door->screenText().find("Enter fights left"), std::string::npos);
  EXPECT_EQ(*dir.read("GP3077.USR"), before);
  door->send("]");
  ASSERT_TRUE(door->waitForText("User name:Bra Vo"));
  ASSERT_TRUE(door->waitForText("Press the number corresponding"));
  door->send("L");
  ASSERT_TRUE(waitForUsers(
      *door, dir, [](const std::string &u) { return fieldBytes(u, 1, 188, 1) == "\x01"; }));
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
}

TEST(Gpedit, SingleNodeSystemsTellOnlinePlayersByTheFlagAlone) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0)});
  dir.write("GP3077.CFG", "SingleNodeOnly\r\n");
  dir.write("u0000000.on", "");
  auto door = startEditor(dir);
  ASSERT_TRUE(door->waitForText("This user is online and cannot be editted!"));
  std::remove((dir.path() + "/u0000000.on").c_str());
  door->send("[");
  ASSERT_TRUE(door->waitForText("Press the number corresponding"));
  door->send("68\r");
  ASSERT_TRUE(waitForUsers(
      *door, dir, [](const std::string &u) { return fieldBytes(u, 0, 180, 1) == "\x08"; }));
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
}

// A node that has the player, in the game (its online flag held) or still at the entry menu
// (its login mark held): the editor leaves him alone, and a save that finds him there is refused.
TEST(Gpedit, PlayerOnANodeIsNotEditedAndOneComingOnBeforeTheWriteIsRefused) {
  struct Holder {
    const char *what;
    std::function<File(const GameDir &)> hold;
  };
  const Holder holders[] = {
      {"in the game",
       [](const GameDir &d) { return gp::testing::holdOnlineFlag(d.path() + "/u0000000.on"); }},
      {"at the entry menu",
       [](const GameDir &d) { return gp::testing::holdLoginMark(d.path(), 0); }},
  };
  for (const Holder &holder : holders) {
    SCOPED_TRACE(holder.what);
    GameDir dir;
    writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0)});
    const std::string before = *dir.read("GP3077.USR");
    {
      File node = holder.hold(dir);
      ASSERT_TRUE(node);
      auto door = startEditor(dir);
      ASSERT_TRUE(door->waitForText("This user is online and cannot be editted!"));
      door->send("65\r");
      door->pumpFor(300ms);
      EXPECT_EQ(*dir.read("GP3077.USR"), before);
      door->send("Q");
      EXPECT_EQ(door->waitExit(), 10);
    }
    auto door = startEditor(dir);
    ASSERT_TRUE(door->waitForText("Press the number corresponding"));
    door->send("6");
    ASSERT_TRUE(door->waitForText("Enter fights left"));
    File node = holder.hold(dir);
    ASSERT_TRUE(node);
    door->send("5\r");
    ASSERT_TRUE(door->waitForText("The player came online; nothing was saved."));
    EXPECT_EQ(*dir.read("GP3077.USR"), before);
    door->send("\r");
    ASSERT_TRUE(door->waitForText("This user is online and cannot be editted!"));
    // Gone again: the change goes through.
    node.close();
    door->send("]");
    ASSERT_TRUE(door->waitForText("Press the number corresponding"));
    door->send("65\r");
    ASSERT_TRUE(waitForUsers(
        *door, dir, [](const std::string &u) { return fieldBytes(u, 0, 180, 1) == "\x05"; }));
    door->send("Q");
    EXPECT_EQ(door->waitExit(), 10);
  }
}

// A node killed in the game left the player's newest state in its snapshot: the editor shows and
// changes that state, and the snapshot goes with the save, so that a recovery afterwards does not
// put the older visit back over the sysop's change.
TEST(Gpedit, APlayerWhoseNodeDiedIsEditedFromTheSnapshotAndTheRecoveryKeepsTheChange) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0), samplePlayer("Bravo", "Bra Vo", 0)});
  UserRecord visit = usersIn(dir)[0];
  visit.money = 5075; // what the killed visit did
  std::array<uint8_t, UserRecord::kSize> bytes{};
  visit.encode(bytes);
  dir.write("u0000000.sts", std::string(bytes.begin(), bytes.end()));
  dir.write("u0000000.on", ""); // held by nobody: the node died
  auto door = startEditor(dir);
  ASSERT_TRUE(door->waitForText("Press the number corresponding"));
  EXPECT_NE(door->screenText().find("Money In Hand: 5075"), std::string::npos)
      << door->screenText();
  door->send("69\r");
  ASSERT_TRUE(waitForUsers(
      *door, dir, [](const std::string &u) { return fieldBytes(u, 0, 180, 1) == "\x09"; }));
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
  EXPECT_EQ(usersIn(dir)[0].money, 5075u);
  EXPECT_FALSE(dir.exists("u0000000.sts"));

  DoorSpec recovery;
  recovery.program = e2e::doorBinary();
  recovery.args = {"-CR"};
  Door cr(dir, recovery);
  EXPECT_EQ(cr.waitExit(), 10) << cr.screenText();
  const std::vector<UserRecord> users = usersIn(dir);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].fightsLeft, 9);
  EXPECT_EQ(users[0].money, 5075u);
}

TEST(Gpedit, SavingWaitsWhileTheMaintenanceRuns) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0)});
  const std::string before = *dir.read("GP3077.USR");
  auto door = startEditor(dir);
  door->send("6");
  ASSERT_TRUE(door->waitForText("Enter fights left"));
  dir.write("MAINT.RUN", "");
  door->send("7\r");
  ASSERT_TRUE(door->waitForText("Please wait while maintanance runs on another node...."));
  door->pumpFor(300ms);
  EXPECT_EQ(*dir.read("GP3077.USR"), before);
  std::remove((dir.path() + "/MAINT.RUN").c_str());
  ASSERT_TRUE(door->waitForBytes("Thanks For Waiting...."));
  ASSERT_TRUE(waitForUsers(
      *door, dir, [](const std::string &u) { return fieldBytes(u, 0, 180, 1) == "\x07"; }));
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
}

TEST(Gpedit, PlayerRenumberedMeanwhileIsFoundByName) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0), samplePlayer("Bravo", "Bra Vo", 0)});
  auto door = startEditor(dir);
  door->send("]");
  ASSERT_TRUE(door->waitForText("User name:Bra Vo"));
  door->send("6");
  ASSERT_TRUE(door->waitForText("Enter fights left"));
  // A maintenance removes Alpha: Bravo is player 0 now.
  writeRankedPlayers(dir, {samplePlayer("Bravo", "Bra Vo", 0)});
  door->send("9\r");
  ASSERT_TRUE(waitForUsers(*door, dir, [](const std::string &u) {
    return u.size() == UserRecord::kSize && fieldBytes(u, 0, 180, 1) == "\x09";
  }));
  ASSERT_TRUE(door->waitForText("User name:Bra Vo"));
  // Gone altogether: refused.
  door->send("6");
  ASSERT_TRUE(door->waitForText("Enter fights left"));
  writeRankedPlayers(dir, {samplePlayer("Charlie", "Char Lie", 0)});
  const std::string before = *dir.read("GP3077.USR");
  door->send("3\r");
  ASSERT_TRUE(door->waitForText("nothing was saved"));
  EXPECT_EQ(*dir.read("GP3077.USR"), before);
  door->send("\rQ");
  EXPECT_EQ(door->waitExit(), 10);
}

TEST(Gpedit, AddictionAndInfectionNeedADrugAndADisease) {
  GameDir dir;
  UserRecord clean = samplePlayer("Alpha", "Al Pha", 0);
  clean.drug = 0;
  clean.addiction = 0;
  clean.daysSinceHit = 0;
  writeRankedPlayers(dir, {clean});
  const std::string before = *dir.read("GP3077.USR");
  auto door = startEditor(dir);
  struct Refusal {
    std::string key;
    std::string says;
  };
  const Refusal refusals[] = {{"I", "Player not using addictive drug!"},
                              {"J", "Player not using addictive drug!"},
                              {"R", "Player is healthy!"}};
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.key);
    door->send(r.key);
    ASSERT_TRUE(door->waitForText(r.says));
    ASSERT_TRUE(door->waitForText("Smack [ENTER] to go on."));
    door->send("\r");
    ASSERT_TRUE(door->waitForText("Press the number corresponding"));
  }
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
  EXPECT_EQ(*dir.read("GP3077.USR"), before);
}

TEST(Gpedit, NamesOfOtherPlayersAreRefused) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0), samplePlayer("Bravo", "Bra Vo", 0)});
  const std::string before = *dir.read("GP3077.USR");
  auto door = startEditor(dir);
  // The game name compared without colour codes and case; the BBS name as stored.
  for (std::string keys : {"2`2bRAVO \r", "3bra vo\r"}) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(door->waitForText("Press the number corresponding"));
    door->send(keys);
    ASSERT_TRUE(door->waitForText("Another player has that name already!"));
    door->send("\r");
  }
  ASSERT_TRUE(door->waitForText("Press the number corresponding"));
  EXPECT_EQ(*dir.read("GP3077.USR"), before);
  // The player's own name again is his.
  door->send("2ALPHA\r");
  ASSERT_TRUE(waitForUsers(*door, dir, [](const std::string &u) {
    return fieldBytes(u, 0, 36, 25) == text("ALPHA", 25);
  }));
  door->send("Q");
  EXPECT_EQ(door->waitExit(), 10);
}

TEST(Gpedit, StartsOnlyWithPlayersAndNoMaintenance) {
  struct Case {
    std::string name;
    std::function<void(const GameDir &)> prepare;
    std::string says;
    bool pauses;
  };
  const Case cases[] = {
      {"no user file", [](const GameDir &) {}, "NO user File!!!!", false},
      {"empty user file", [](const GameDir &d) { d.write("GP3077.USR", ""); },
       "The user file holds no players yet.", true},
      {"maintenance running",
       [](const GameDir &d) {
         writeRankedPlayers(d, {samplePlayer("Alpha", "Al Pha", 0)});
         d.write("MAINT.RUN", "");
       },
       "then he should delete the MAINT.RUN flag file....", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    c.prepare(dir);
    Door door(dir, editorSpec());
    ASSERT_TRUE(door.waitForRow(9, "input your name:"));
    door.send("sysop\r");
    ASSERT_TRUE(door.waitForText(c.says));
    if (c.pauses) {
      ASSERT_TRUE(door.waitForText("Smack [ENTER] to go on."));
      door.send("\r");
    }
    EXPECT_EQ(door.waitExit(), 10);
  }
}

// No user file is written: the name box comes up before the editor looks for one.
TEST(Gpedit, NameBoxHasTheEditorsTitleAndEscapeEnds) {
  GameDir dir;
  Door door(dir, editorSpec());
  ASSERT_TRUE(door.waitForRow(9, "input your name:"));
  // The frame is 79 columns wide: 28 for the title with its leading space, 49 blanks and the two
  // borders.
  EXPECT_EQ(door.rowText(8), "║ Grimport 3077 Player Editor" + std::string(49, ' ') + "║");
  EXPECT_EQ(door.cellAttribute(8, 5), 0x31);
  door.send(e2e::kEscape);
  EXPECT_TRUE(door.waitForText("Canceled ..."));
  EXPECT_EQ(door.waitExit(), 10);
}

TEST(Gpedit, HangingUpWhileWaitingForTheMaintenanceEnds) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0)});
  auto door = startEditor(dir);
  door->send("6");
  ASSERT_TRUE(door->waitForText("Enter fights left"));
  dir.write("MAINT.RUN", "");
  door->send("7\r");
  ASSERT_TRUE(door->waitForText("Please wait while maintanance runs"));
  door->hangUp();
  EXPECT_EQ(door->waitExit(), 10);
}

} // namespace
} // namespace gp::editor::e2etest

namespace gp::editor::e2etest {
namespace {

TEST(GpeditScreen, ShowsTheRecordFieldByField) {
  GameDir dir;
  // A name with colour codes: `4 is red, `x is no code and is dropped.
  UserRecord r = samplePlayer("`4Red`x Rum", "Al Pha", 123456);
  r.level = 12;
  r.hitPoints = 1234567;
  r.maxHitPoints = 2000000;
  r.bank = 99999;
  r.status = 1;
  r.sex = 1;
  r.disease = 3;
  r.infection = 12;
  r.hotel = 3;
  r.hotelDays = 4;
  r.weapon = 9;
  writeRankedPlayers(dir, {r});
  auto door = startEditor(dir);
  ASSERT_TRUE(door->waitForText("Press the number"));
  const std::string rows[] = {
      "Stats For Level 12 1. Hippie 2. Red Rum",
      "3. User name:Al Pha",
      "4. Sex: Female                             L. Status: UNCONSIOUS",
      "5. Points: 123,456                         M. Money In Hand: 100",
      "6. Fights: 20                              N. Money In Bank: 99,999",
      "7. Hit Points: 1,234,567 of 2,000,000      O. Hungry: 30%",
      "8. Arm: Granade Launcher",
      "9. Winning Sentence: Yeah!",
      "0. Loosing Sentence: Ouch.",
      "A. Days Since Got Laid: 0                  P. STD: Syphilis",
      "B. Sex Turns Left: 0                       R. Infected: 12%",
      "C. Condoms: 0",
      "D. Rocks: 2",
      "E. Abilities: Throwing:7 Kicking: 8 Punching: 9",
      "F. Drug: Heroin",
      "G. Hits: 0",
      "H. High: 0%",
      "I. Addicted: 50%",
      "J. Days Since Last Hit: 3",
      "K. Staying at: Expensive Hotel For 4 Days",
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
      "]/[ - Next/Previous X - Delete * - New Day  Q - Quit",
      "Press the number corresponding to what you want to change:",
  };
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(door->rowText(row), rows[row - 1]) << "row " << row;
  struct Colour {
    int row, column, attribute;
  };
  const Colour colours[] = {
      {1, 1, 0x0f},  // bright white S
      {1, 2, 0x03},  // cyan t
      {1, 3, 0x09},  // bright blue a
      {1, 33, 0x04}, // the name in its own colour code (red)
      {7, 10, 0x02}, // green r of Granade
      {21, 1, 0x01}, // the blue rule
  };
  for (const Colour &c : colours)
    EXPECT_EQ(door->cellAttribute(c.row, c.column), c.attribute) << c.row << "," << c.column;

  // The level table with its note, before the points are asked.
  door->send("5Y");
  ASSERT_TRUE(door->waitForText("Enter amount of points"));
  EXPECT_NE(door->output().find("\n\n\rLevel:               Min Points:\x1b[0;36;40m\n\r"
                                "0                    0\n\r"
                                "1                    500           \x1b[1;31mThis table shows"),
            std::string::npos);
  EXPECT_NE(door->output().find("19                   128180\n\r20                   144900\n\r"),
            std::string::npos);
  door->send("\rQ");
  EXPECT_EQ(door->waitExit(), 10);
}

} // namespace
} // namespace gp::editor::e2etest

namespace gp::editor::e2etest {
namespace {

// A caller's connection from the BBS: DOOR32.SYS naming a telnet socket, the configuration with
// the editor's keywords (a flag directory of its own), a player online there.
TEST(GpeditSocket, RunsFromADropFileWithTheFlagDirectoryOfTheConfiguration) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0), samplePlayer("Bravo", "Bra Vo", 0)});
  std::filesystem::create_directory(dir.path() + "/flags");
  dir.write("EDIT.CFG", "; the editor's settings\r\nFlagDirectory C:flags\r\n"
                        "NoMultitasker\r\nPollingValue 900\r\nFightsPerDay 9\r\n");
  File node = gp::testing::holdOnlineFlag(dir.path() + "/flags/u0000001.on");
  ASSERT_TRUE(node);
  DoorSpec launch = editorSpec({"-P" + dir.dropDir(), "-cEDIT.CFG"});
  launch.connection = e2e::Connection::Socket;
  launch.door32Caller = e2e::Caller{};
  Door door(dir, launch);
  ASSERT_TRUE(door.waitForText("User name:Al Pha"));
  ASSERT_TRUE(door.waitForText("Press the number corresponding"));
  door.send("]");
  ASSERT_TRUE(door.waitForText("This user is online and cannot be editted!"));
  door.send("[");
  ASSERT_TRUE(door.waitForText("User name:Al Pha"));
  ASSERT_TRUE(door.waitForText("Press the number corresponding"));
  // The MAINT.RUN of the flag directory is the one waited for.
  door.send("6");
  ASSERT_TRUE(door.waitForText("Enter fights left"));
  dir.write("flags/MAINT.RUN", "");
  door.send("3\r");
  ASSERT_TRUE(door.waitForText("Please wait while maintanance runs"));
  std::remove((dir.path() + "/flags/MAINT.RUN").c_str());
  ASSERT_TRUE(waitForUsers(
      door, dir, [](const std::string &u) { return fieldBytes(u, 0, 180, 1) == "\x03"; }));
  door.send("q");
  EXPECT_EQ(door.waitExit(), 10);
}

// A control sequence of 20 separators (which took libvterm under the screen model into a crash)
// and a terminal reset in the sysop's drop-file name and in a record's names (a BBS name taken
// from a drop file, a name a module wrote back): the editor shows the record with spaces for the
// controls, and neither it nor the sysop's terminal sees the sequences.
TEST(GpeditSocket, ControlsInDropFileAndRecordNamesAreShownAsSpaces) {
  const std::string seq = "\x1b[" + std::string(20, ';') + "m";
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0),
                           samplePlayer("Br" + seq + "avo", "Bra" + seq + "\033cVo", 0)});
  DoorSpec launch = editorSpec({"-P" + dir.dropDir()});
  launch.connection = e2e::Connection::Socket;
  e2e::Caller sysop;
  sysop.name = "Sys" + seq + "op";
  launch.door32Caller = sysop;
  Door door(dir, launch);
  ASSERT_TRUE(door.waitForText("User name:Al Pha"));
  door.send("]");
  ASSERT_TRUE(door.waitForText("User name:Bra [" + std::string(20, ';') + "m cVo"));
  ASSERT_TRUE(door.waitForText("2. Br [" + std::string(20, ';'))); // cut to the field
  ASSERT_TRUE(door.waitForText("Press the number corresponding"));
  door.send("[");
  ASSERT_TRUE(door.waitForText("User name:Al Pha"));
  door.send("Q");
  EXPECT_EQ(door.waitExit(), 10);
  EXPECT_EQ(door.output().find("\033c"), std::string::npos);
  EXPECT_EQ(door.output().find("\x1b[;"), std::string::npos);
}

TEST(GpeditSocket, RunsOnStandardInputAndOutputFromDoorSys) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0)});
  dir.writeDrop("DOOR.SYS", e2e::doorSys());
  Door door(dir, editorSpec({"-P" + dir.dropDir()}));
  ASSERT_TRUE(door.waitForText("Press the number corresponding"));
  door.send("O42\r");
  ASSERT_TRUE(waitForUsers(
      door, dir, [](const std::string &u) { return fieldBytes(u, 0, 181, 1) == "\x2a"; }));
  door.send("Q");
  EXPECT_EQ(door.waitExit(), 10);
}

TEST(GpeditSocket, NoDropFileTellsHowToStartLocally) {
  GameDir dir;
  writeRankedPlayers(dir, {samplePlayer("Alpha", "Al Pha", 0)});
  DoorSpec launch = editorSpec({"-P" + dir.dropDir()});
  launch.connection = e2e::Connection::Socket;
  Door door(dir, launch);
  EXPECT_EQ(door.waitExit(), 10);
  EXPECT_NE(door.consoleOutput().find("GPEDIT -L"), std::string::npos) << door.consoleOutput();
}

} // namespace
} // namespace gp::editor::e2etest
