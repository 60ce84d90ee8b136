// The bank, sex and the hotels, driven by keys.
#include <gtest/gtest.h>

#include <string>

#include "common/dosfs.h"
#include "common/line_numbers.h"
#include "common/user_lookup.h"
#include "game/mail/mail.h"
#include "game/mail/transfers.h"
#include "game/player/diseases.h"
#include "game/street/bank.h"
#include "game/street/combat.h"
#include "game/street/hotels.h"
#include "game/street/sex.h"
#include "tests/street/street_world.h"

namespace gp::testing {
namespace {

// Each test builds its own StreetWorld, changes the player or the settings, feeds a string of keys
// to one menu through run, and then compares the player record, the mail or the shown lines. run
// gives an empty optional when the menu is left with Q and the exit code 10 when the door ends, so
// EXPECT_FALSE on it means that the game goes on. Player starts with 1000 money, 600 points, level
// 1 and 3 sexTurns unless a test sets them otherwise. Where chance decides, the seed is picked so
// that the menu's draws are known, which ties these tests to the order of the draws.
TEST(Bank, DepositsAndWithdrawalsNeverPassTheLargestAmount) {
  struct Row {
    const char *name;
    std::string keys;
    uint32_t money, bank, moneyAfter, bankAfter;
  };
  // The amount moved is the smallest of what is asked for, what the source holds and what the
  // target can still take. With kMaxMoney - 10 in the bank and 1000 in hand, M moves 10 and leaves
  // 990; W999 from a balance of 300 moves 300.
  const Row table[] = {
      {.name = "deposit",
       .keys = "D300\r\rQ",
       .money = 1000,
       .bank = 0,
       .moneyAfter = 700,
       .bankAfter = 300},
      {.name = "deposit all",
       .keys = "DM\rQ",
       .money = 1000,
       .bank = 5,
       .moneyAfter = 0,
       .bankAfter = 1005},
      {.name = "full bank takes nothing",
       .keys = "DM\rQ",
       .money = 1000,
       .bank = kMaxMoney,
       .moneyAfter = 1000,
       .bankAfter = kMaxMoney},
      {.name = "deposit up to a full bank",
       .keys = "DM\rQ",
       .money = 1000,
       .bank = kMaxMoney - 10,
       .moneyAfter = 990,
       .bankAfter = kMaxMoney},
      {.name = "withdraw",
       .keys = "W100\r\rQ",
       .money = 0,
       .bank = 300,
       .moneyAfter = 100,
       .bankAfter = 200},
      {.name = "withdraw up to full pockets",
       .keys = "WM\rQ",
       .money = kMaxMoney - 5,
       .bank = 100,
       .moneyAfter = kMaxMoney,
       .bankAfter = 95},
      {.name = "more than there is",
       .keys = "W999\r\rQ",
       .money = 0,
       .bank = 300,
       .moneyAfter = 300,
       .bankAfter = 0},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    UserRecord &p = w.player();
    p.money = row.money;
    p.bank = row.bank;
    EXPECT_FALSE(w.run(row.keys, [&] { bankMenu(w.ctx); }));
    EXPECT_EQ(p.money, row.moneyAfter);
    EXPECT_EQ(p.bank, row.bankAfter);
    // The new balance has to reach the published record as well, not just the player in memory.
    EXPECT_EQ(w.published().bank, row.bankAfter);
  }
}

TEST(Bank, Robbery) {
  StreetWorld small;
  small.player().level = 0;
  small.player().points = 0;
  EXPECT_FALSE(small.run("G\rQ", [&] { bankMenu(small.ctx); }));
  EXPECT_NE(small.find(small.line(kLineTooSmallTime)), std::string::npos);

  StreetWorld failed;
  // A draw runs from 0 to 99 and meets a chance when it is at most that chance, so -1 can never be
  // met. Neither arrest nor success is possible here, whatever the seed, and the failed robbery
  // still earns 20 points.
  failed.ctx.settings.bustedChanceBank = -1;
  failed.ctx.settings.successChanceBank = -1;
  EXPECT_FALSE(failed.run("G\r\rQ", [&] { bankMenu(failed.ctx); }));
  EXPECT_EQ(failed.player().points, 620u);
  EXPECT_EQ(failed.player().money, 1000u);

  StreetWorld rich;
  rich.ctx.settings.bustedChanceBank = -1;
  rich.ctx.settings.successChanceBank = 100;
  // The loot is random(level * 700) after the two chance draws.
  const uint32_t seed = 77;
  // A second generator with the same seed repeats what the menu draws. Both calls for 100 must be
  // made and dropped, or the third draw would not match the loot; the menu uses them up even
  // though -1 and 100 have already settled both outcomes. At level 1 the bound is 1 * 700.
  Random draws(seed);
  draws.randomBelow(100);
  draws.randomBelow(100);
  const uint32_t loot = static_cast<uint32_t>(draws.randomBelow(700));
  rich.seed(seed);
  EXPECT_FALSE(rich.run("G\r\rQ", [&] { bankMenu(rich.ctx); }));
  EXPECT_EQ(rich.player().money, 1000u + loot);
  EXPECT_EQ(rich.player().points, 655u);
}

TEST(Bank, SendingMoneyGoesThroughTheMail) {
  StreetWorld w;
  // Part of a name in small letters is enough: sal offers `@Sally, colour code and all, Y accepts
  // her, and 250 is the amount.
  EXPECT_FALSE(w.run("Ssal\rY250\r\rQ", [&] { bankMenu(w.ctx); }));
  EXPECT_EQ(w.player().money, 750u);
  // The money leaves the sender when the mail is written, and the published record must show it
  // too: 1000 - 250 = 750.
  EXPECT_EQ(w.published().money, 750u);
  const std::vector<MailEntry> mail = w.mail();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].kind, kMailMoney);
  EXPECT_EQ(mail[0].senderName.view(), "Rocky");
  EXPECT_EQ(mail[0].recipientName.view(), "`@Sally");
  EXPECT_EQ(mail[0].recipientBbsName.view(), "Caller 0");
  EXPECT_EQ(mail[0].lineCount, 1);
  const std::vector<uint8_t> text = readBytes(w.ctx.store->gamePath(kMailTextName));
  ASSERT_EQ(text.size(), kMessageLineSize);
  // The amount travels in the single text line as a 32-bit number, lowest byte first, so 250 is
  // stored as the bytes 250, 0, 0, 0.
  EXPECT_EQ(text[0] | text[1] << 8 | text[2] << 16 | text[3] << 24, 250);
}

// A maintenance may renumber players while the sender answers a question: the player the score
// file offered is looked up again by his name, and money for a player who left the game (whose
// mail the next maintenance would purge) stays with the sender.
TEST(Bank, TheRecipientIsTheOfferedPlayerWhereverHeIsNow) {
  StreetWorld w;
  const std::vector<UserRecord> users = readUsers(w.dir.file("GP3077.USR"));
  ScoreRecord offered = ScoreRecord::fromPlayer(users[0], 2, false); // Sally, read as number 2
  std::optional<CurrentPlayer> now = currentPlayerOf(*w.ctx.store, offered);
  ASSERT_TRUE(now);
  // Sally is the first record in the user file, so the answer has to be 0 although the score
  // record says 2. Had the lookup trusted the old number, it would have returned another player.
  EXPECT_EQ(now->userNumber, 0);
  EXPECT_EQ(now->record.name.view(), "`@Sally");
  offered.name.set("Nobody");
  EXPECT_FALSE(currentPlayerOf(*w.ctx.store, offered));

  UserRecord gone = users[0];
  // Only bbsName changes while the game name stays Sally's, so the refusal shows that sendMoneyTo
  // looks for the recipient by bbsName. It must refuse before it takes the money or writes mail;
  // the untouched record then goes through and costs 100.
  gone.bbsName.set("Caller Who Left");
  EXPECT_FALSE(sendMoneyTo(w.ctx, gone, 100));
  EXPECT_EQ(w.player().money, 1000u);
  EXPECT_TRUE(w.mail().empty());
  EXPECT_TRUE(sendMoneyTo(w.ctx, users[0], 100));
  EXPECT_EQ(w.player().money, 900u);
  ASSERT_EQ(w.mail().size(), 1u);
  EXPECT_EQ(w.mail()[0].recipientBbsName.view(), "Caller 0");
}

TEST(Bank, SendingNothingOrToNobodyWritesNoMail) {
  struct Row {
    const char *name;
    std::string keys;
    // True when the line for nobody found must appear. Declining every offer counts as finding
    // nobody, while a blank name or an amount of zero ends without that line.
    bool nobody;
  };
  const Row table[] = {
      {"zero", "Ssal\rY0\r\rQ", false},
      {"own name is skipped", "Srocky\r\rQ", true},
      {"every offer declined", "Ss\rNN\rQ", true},
      {"empty name", "S   \rQ", false},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    EXPECT_FALSE(w.run(row.keys, [&] { bankMenu(w.ctx); }));
    EXPECT_EQ(w.player().money, 1000u);
    EXPECT_TRUE(w.mail().empty());
    EXPECT_EQ(w.find(w.line(kLineNobodyFound)) != std::string::npos, row.nobody);
  }
}

TEST(Sex, TurnsAreNeededForEverythingButCondoms) {
  StreetWorld w;
  UserRecord &p = w.player();
  p.sexTurns = 0;
  p.daysSinceLaid = 8;
  // G, M, P, R and S are each refused at once, which is why P needs no Y here and why the line is
  // counted five times. B2 still works and costs 2 * 5 = 10.
  EXPECT_FALSE(w.run("G\rM\rP\rR\rS\rB2\r\rQ", [&] { sexMenu(w.ctx); }));
  EXPECT_EQ(w.count(w.line(kLineNoSexTurns)), 5);
  EXPECT_EQ(p.daysSinceLaid, 8);
  EXPECT_EQ(p.points, 600u);
  EXPECT_EQ(p.condoms, 2);
  EXPECT_EQ(p.money, 990u);
}

TEST(Sex, CondomsStopAt32767) {
  StreetWorld w;
  // There is room for 7 more, so M buys 7 and not the 200 that 1000 would pay for: 7 * 5 = 35,
  // which leaves 965. One more would overflow the 16-bit count.
  w.player().condoms = 32760;
  EXPECT_FALSE(w.run("BM\rQ", [&] { sexMenu(w.ctx); }));
  EXPECT_EQ(w.player().condoms, 32767);
  EXPECT_EQ(w.player().money, 965u);
}

// Seed whose first random(22) is first and whose following random(6) is then.
uint32_t pickUpSeed(int first, int then) {
  // The && keeps the draws in the menu's order, random(22) for the luck and then random(6) for the
  // disease. Swapping them would find seeds that mean something else to the menu.
  return seedWhere(
      [&](Random &r) { return r.randomBelow(22) == first && r.randomBelow(6) == then; });
}

TEST(Sex, PickUpSucceedsByLevel) {
  struct Row {
    int level;
    int draw;
    bool success;
  };
  // The pick-up works when the draw is at most the level: level 5 wins with 5 and loses with 6.
  // Level 0 still wins with 0, and level 21 cannot lose because 21 is the highest draw.
  const Row table[] = {{0, 0, true}, {0, 1, false}, {21, 21, true}, {5, 6, false}, {5, 5, true}};
  for (const Row &row : table) {
    SCOPED_TRACE(::testing::Message() << row.level << " / " << row.draw);
    StreetWorld w;
    UserRecord &p = w.player();
    p.level = static_cast<uint8_t>(row.level);
    p.points = 0;
    p.daysSinceLaid = 4;
    w.seed(pickUpSeed(row.draw, 1)); // 1: no disease for a healthy player
    EXPECT_FALSE(w.run("G\rQ", [&] { sexMenu(w.ctx); }));
    // The turn is spent on a failure too, so 3 becomes 2 in every row.
    EXPECT_EQ(p.sexTurns, 2);
    EXPECT_EQ(p.daysSinceLaid, row.success ? 0 : 4);
    // A success is worth 50 points for each level and 50 more, so level 21 gives 1100.
    EXPECT_EQ(p.points, row.success ? row.level * 50u + 50u : 0u);
    EXPECT_EQ(p.disease, 0);
  }
}

TEST(Sex, DiseasesFromStrangers) {
  struct Row {
    uint8_t disease, infection;
    int16_t condoms;
    int draw;
    uint8_t diseaseAfter, infectionAfter;
    int16_t condomsAfter;
  };
  // The rows fit a new disease of disease + draw - 1, where a healthy player's draw of 0 falls
  // below zero and ends up as 4. The infection grows by 4 times the disease caught, or half of
  // that with a condom, which is used up: disease 2 adds 8, or 4 with one.
  const Row table[] = {
      // the wrapped value: AIDS
      {.disease = 0,
       .infection = 0,
       .condoms = 0,
       .draw = 0,
       .diseaseAfter = 4,
       .infectionAfter = 16,
       .condomsAfter = 0},
      {.disease = 0,
       .infection = 0,
       .condoms = 0,
       .draw = 1,
       .diseaseAfter = 0,
       .infectionAfter = 0,
       .condomsAfter = 0},
      {.disease = 0,
       .infection = 0,
       .condoms = 0,
       .draw = 2,
       .diseaseAfter = 1,
       .infectionAfter = 4,
       .condomsAfter = 0},
      {.disease = 0,
       .infection = 0,
       .condoms = 0,
       .draw = 3,
       .diseaseAfter = 2,
       .infectionAfter = 8,
       .condomsAfter = 0},
      {.disease = 0,
       .infection = 0,
       .condoms = 0,
       .draw = 4,
       .diseaseAfter = 3,
       .infectionAfter = 12,
       .condomsAfter = 0},
      {.disease = 0,
       .infection = 0,
       .condoms = 0,
       .draw = 5,
       .diseaseAfter = 4,
       .infectionAfter = 16,
       .condomsAfter = 0},
      {.disease = 0,
       .infection = 0,
       .condoms = 2,
       .draw = 3,
       .diseaseAfter = 2,
       .infectionAfter = 4,
       .condomsAfter = 1},
      // AIDS again: + 16 each time
      {.disease = 4,
       .infection = 10,
       .condoms = 0,
       .draw = 1,
       .diseaseAfter = 4,
       .infectionAfter = 26,
       .condomsAfter = 0},
      // + 8 with a condom
      {.disease = 4,
       .infection = 10,
       .condoms = 1,
       .draw = 1,
       .diseaseAfter = 4,
       .infectionAfter = 18,
       .condomsAfter = 0},
      // a milder one does not replace it
      {.disease = 4,
       .infection = 10,
       .condoms = 0,
       .draw = 0,
       .diseaseAfter = 4,
       .infectionAfter = 10,
       .condomsAfter = 0},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(::testing::Message() << int(row.disease) << " / " << row.draw);
    StreetWorld w;
    UserRecord &p = w.player();
    p.level = 21; // always lucky
    p.disease = row.disease;
    p.infection = row.infection;
    p.condoms = row.condoms;
    w.seed(seedWhere([&](Random &r) {
      r.randomBelow(22);
      // The bound shrinks with the disease the player already has, 6 when healthy and 2 with
      // disease 4, so the seed has to be searched for with the bound of the same row. The
      // random(22) before it is drawn only to keep step with the menu.
      return r.randomBelow(6 - row.disease) == row.draw;
    }));
    EXPECT_FALSE(w.run("G\rQ", [&] { sexMenu(w.ctx); }));
    EXPECT_EQ(p.disease, row.diseaseAfter);
    EXPECT_EQ(p.infection, row.infectionAfter);
    EXPECT_EQ(p.condoms, row.condomsAfter);
  }
}

TEST(Sex, InfectionOf100Kills) {
  StreetWorld w;
  UserRecord &p = w.player();
  p.level = 21;
  p.disease = 4;
  // Drawing 1 out of 2 brings disease 4 again, and without a condom that adds 16: 90 + 16 = 106.
  // The door then ends with 10, and the value is stored as it is, not cut to 100.
  p.infection = 90;
  w.seed(seedWhere([](Random &r) {
    r.randomBelow(22);
    return r.randomBelow(2) == 1;
  }));
  EXPECT_EQ(w.run("G\r\r\r\r", [&] { sexMenu(w.ctx); }), 10);
  EXPECT_EQ(w.stored().status, 2);
  EXPECT_EQ(w.stored().infection, 106);
}

TEST(Sex, DiseasesFromPlayers) {
  struct Row {
    uint8_t disease;
    int16_t condoms;
    int partnerDisease, partnerInfection;
    uint8_t diseaseAfter, infectionAfter;
  };
  // The player takes over half of the partner's infection, or a quarter with a condom: 40 gives 20
  // or 10. Half of 1 would round down to 0, so it is raised to 1. A partner without a disease
  // passes nothing on, even with an infection of 80.
  const Row table[] = {
      // a healthy partner
      {.disease = 0,
       .condoms = 0,
       .partnerDisease = 0,
       .partnerInfection = 80,
       .diseaseAfter = 0,
       .infectionAfter = 0},
      {.disease = 0,
       .condoms = 0,
       .partnerDisease = 2,
       .partnerInfection = 40,
       .diseaseAfter = 2,
       .infectionAfter = 20},
      {.disease = 0,
       .condoms = 1,
       .partnerDisease = 2,
       .partnerInfection = 40,
       .diseaseAfter = 2,
       .infectionAfter = 10},
      {.disease = 0,
       .condoms = 0,
       .partnerDisease = 9,
       .partnerInfection = 1,
       .diseaseAfter = 4,
       .infectionAfter = 1}, // capped at 4, at least 1
      // milder than his own
      {.disease = 3,
       .condoms = 0,
       .partnerDisease = 2,
       .partnerInfection = 40,
       .diseaseAfter = 3,
       .infectionAfter = 0},
  };
  for (const Row &row : table) {
    StreetWorld w;
    UserRecord &p = w.player();
    p.disease = row.disease;
    p.condoms = row.condoms;
    EXPECT_FALSE(
        w.run("", [&] { catchDiseaseFrom(w.ctx, row.partnerDisease, row.partnerInfection); }));
    EXPECT_EQ(p.disease, row.diseaseAfter);
    EXPECT_EQ(p.infection, row.infectionAfter);
  }
}

TEST(Sex, PaidAndAlone) {
  StreetWorld paid;
  paid.seed(pickUpSeed(0, 1)); // the first draw after paying: no disease
  EXPECT_FALSE(paid.run("PY\rQ", [&] { sexMenu(paid.ctx); }));
  EXPECT_EQ(paid.player().money, 875u);
  EXPECT_EQ(paid.player().sexTurns, 2);
  EXPECT_EQ(paid.player().points, 650u);

  StreetWorld poor;
  // The price is 125, so 124 is one short. The refusal must cost neither money nor a turn.
  poor.player().money = 124;
  EXPECT_FALSE(poor.run("PY\rQ", [&] { sexMenu(poor.ctx); }));
  EXPECT_EQ(poor.player().money, 124u);
  EXPECT_EQ(poor.player().sexTurns, 3);
  EXPECT_NE(poor.find(poor.line(kLineTooPoor)), std::string::npos);

  StreetWorld alone;
  alone.player().daysSinceLaid = 9;
  EXPECT_FALSE(alone.run("M\rQ", [&] { sexMenu(alone.ctx); }));
  // Being alone lowers daysSinceLaid but does not clear it as a successful pick-up does. It still
  // takes a turn and earns 24 points.
  EXPECT_EQ(alone.player().daysSinceLaid, 4);
  EXPECT_EQ(alone.player().sexTurns, 2);
  EXPECT_EQ(alone.player().points, 624u);
}

TEST(Sex, PropositionsByMail) {
  struct Row {
    const char *name;
    std::string keys;
    bool posted;
  };
  const Row table[] = {
      {"saved", "SNsue\rYHello there\r/S\rQ", true},
      {"aborted", "SNsue\rYHello there\r/A\rQ", false},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    // The mail carries the sender's disease and infection along, so both are set to values that
    // could not be there by default.
    w.player().disease = 2;
    w.player().infection = 12;
    EXPECT_FALSE(w.run(row.keys, [&] { sexMenu(w.ctx); }));
    const std::vector<MailEntry> mail = w.mail();
    // The turn is paid for only when the message is saved with /S; aborting with /A gives up the
    // text and keeps all 3.
    EXPECT_EQ(w.player().sexTurns, row.posted ? 2 : 3);
    // The tmg file of this player must be gone after saving and after aborting alike.
    EXPECT_FALSE(exists(w.ctx.store->flagPath(userFileName(w.me(), "tmg"))));
    if (!row.posted) {
      EXPECT_TRUE(mail.empty());
      continue;
    }
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].kind, kMailOffer);
    EXPECT_EQ(mail[0].recipientName.view(), "Sue");
    EXPECT_EQ(mail[0].senderSex, 0);
    EXPECT_EQ(mail[0].senderDisease, 2);
    EXPECT_EQ(mail[0].senderInfection, 12);
    EXPECT_EQ(mail[0].lineCount, 1);
    const std::vector<uint8_t> text = readBytes(w.ctx.store->gamePath(kMailTextName));
    EXPECT_EQ(std::string(text.begin(), text.begin() + 11), "Hello there");
  }
}

TEST(Hotels, BookingEndsTheDoor) {
  // Level 1 prices give the sums. M books as many nights as both the cash and the limit of 255
  // allow: from 250 days only 5 fit, 5 * 40 = 200, and 1000 at 80 a night pays for 12 and leaves
  // 40. Moving to another hotel starts the count again, so 5 old nights and 1 new one make 1.
  struct Row {
    const char *name;
    std::string keys;
    uint8_t hotel, days;
    uint32_t money;
    uint8_t hotelAfter, daysAfter;
    uint32_t moneyAfter;
  };
  // Level 1: 40 a night at the motel, 80 at the regular hotel.
  const Row table[] = {
      {.name = "two nights",
       .keys = "C2\r",
       .hotel = 0,
       .days = 0,
       .money = 1000,
       .hotelAfter = 1,
       .daysAfter = 2,
       .moneyAfter = 920},
      {.name = "staying on never passes 255",
       .keys = "CM",
       .hotel = 1,
       .days = 250,
       .money = 100000,
       .hotelAfter = 1,
       .daysAfter = 255,
       .moneyAfter = 99800},
      {.name = "moving forfeits the old nights",
       .keys = "CY1\r",
       .hotel = 2,
       .days = 5,
       .money = 1000,
       .hotelAfter = 1,
       .daysAfter = 1,
       .moneyAfter = 960},
      {.name = "the most the cash pays",
       .keys = "RM",
       .hotel = 0,
       .days = 0,
       .money = 1000,
       .hotelAfter = 2,
       .daysAfter = 12,
       .moneyAfter = 40},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    UserRecord &p = w.player();
    p.hotel = row.hotel;
    p.hotelDays = row.days;
    p.money = row.money;
    EXPECT_EQ(w.run(row.keys, [&] { hotelMenu(w.ctx); }), 10);
    // The door has ended by now, so what counts is the record that was written out, not the one in
    // memory.
    const UserRecord stored = w.stored();
    EXPECT_EQ(stored.hotel, row.hotelAfter);
    EXPECT_EQ(stored.hotelDays, row.daysAfter);
    EXPECT_EQ(stored.money, row.moneyAfter);
  }
}

TEST(Hotels, NoNightsBookedStaysInTheGame) {
  struct Row {
    const char *name;
    std::string keys;
    uint8_t hotel;
  };
  const Row table[] = {
      {"zero nights", "C0\r\rQ", 1}, {"move declined", "CNQ", 2}, {"broke", "E\r\rQ", 0}};
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    StreetWorld w;
    UserRecord &p = w.player();
    p.hotel = row.hotel;
    p.hotelDays = 3;
    // Only the row for the broke player has hotel 0, so that value picks it out. 10 is less than
    // even one motel night at level 1.
    if (row.hotel == 0)
      p.money = 10;
    EXPECT_FALSE(w.run(row.keys, [&] { hotelMenu(w.ctx); }));
    EXPECT_EQ(p.hotel, row.hotel);
    // The 3 days must survive each way out, above all the declined move, which would otherwise
    // have forfeited them.
    EXPECT_EQ(p.hotelDays, 3);
  }
}

} // namespace
} // namespace gp::testing
