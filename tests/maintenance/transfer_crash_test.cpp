// Money sent from one player to another while the sending or the collecting node is killed at
// every step of the transfer: once the player's next login, the next maintenance or the recovery
// has run, the money is with the sender, in the mail or with the receiver, exactly once.
#include <signal.h>

#include <filesystem>

#include "common/le.h"
#include "game/mail/mail.h"
#include "game/mail/transfers.h"
#include "game/session/login.h"
#include "tests/maintenance/maint_world.h"

namespace gp::testing {
namespace {

constexpr uint32_t kSenderMoney = 1000;
constexpr uint32_t kReceiverMoney = 50;
constexpr uint32_t kAmount = 300;

class TransferCrash : public MaintWorld {
protected:
  // Sender "Caller 0" and receiver "Caller 1", no mail, no flag files.
  void build() {
    clearGame();
    UserRecord sender = player(0, 500);
    sender.money = kSenderMoney;
    UserRecord receiver = player(1, 100);
    receiver.money = kReceiverMoney;
    setPlayers({sender, receiver});
  }

  // Every player's money and every waiting money entry's amount.
  uint64_t moneyInGame() {
    uint64_t total = 0;
    for (const UserRecord &r : users())
      total += uint64_t(r.money) + r.bank;
    const auto index = readBytes(dir.file("GP3077.MSX"));
    const auto text = readBytes(dir.file("GP3077.MSG"));
    for (size_t at = 0; at + MailEntry::kSize <= index.size(); at += MailEntry::kSize) {
      const MailEntry e = MailEntry::decode(
          std::span<const uint8_t, MailEntry::kSize>(index.data() + at, MailEntry::kSize));
      const size_t line = size_t(e.start) * kMessageLineSize;
      if (e.kind == kMailMoney && e.deleted == 0 && line + 4 <= text.size())
        total += le::loadU32(text.data() + line);
    }
    return total;
  }

  void send(int step) {
    auto n = node();
    n->logIn(0);
    crashAt(*n, step);
    EXPECT_TRUE(sendMoneyTo(n->ctx, users()[1], kAmount));
  }

  void collect(int step) {
    auto n = node();
    n->logIn(1);
    const auto index = readBytes(dir.file("GP3077.MSX"));
    ASSERT_EQ(index.size(), MailEntry::kSize);
    const MailEntry entry =
        MailEntry::decode(std::span<const uint8_t, MailEntry::kSize>(index.data(), index.size()));
    int64_t p = MailEntry::kSize;
    crashAt(*n, step);
    EXPECT_EQ(collectMoney(n->ctx, entry, p), kAmount);
  }

  void settle(Settle how, int owner) {
    auto n = node();
    switch (how) {
    case Settle::kLogin:
      n->ctx.kit->info().userName = "Caller " + std::to_string(owner);
      ASSERT_TRUE(findOrCreatePlayer(n->ctx));
      EXPECT_EQ(n->store().player().money, users()[size_t(owner)].money);
      break;
    case Settle::kMaintenance:
      dailyMaintenance(n->ctx, true);
      break;
    case Settle::kRecovery:
      recoveryRun(n->ctx);
      break;
    }
  }

  // Kills fn at each of its steps in turn until it runs through; after each kill the transfer is
  // settled as `how` does it and the money counted.
  void killAtEveryStep(const std::function<void()> &prepare, const std::function<void(int)> &fn,
                       Settle how, int owner) {
    for (int step = 1;; ++step) {
      build();
      prepare();
      const int status = inChild([&] { fn(step); });
      SCOPED_TRACE(std::string(settleName(how)) + ", " + crashedAt(step));
      if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_GT(step, 3); // the transfer has its steps
        break;
      }
      settle(how, owner);
      EXPECT_EQ(moneyInGame(), kSenderMoney + kReceiverMoney);
      EXPECT_TRUE(matchingNames(dir.path(), kTransferNotePattern).empty());
      // Whatever was settled, a later maintenance changes nothing about the money.
      maintain(true);
      EXPECT_EQ(moneyInGame(), kSenderMoney + kReceiverMoney);
      if (HasFailure() || step > 20)
        break;
    }
  }
};

TEST_F(TransferCrash, SenderKilledAtEveryStep) {
  for (Settle how : {Settle::kLogin, Settle::kMaintenance, Settle::kRecovery})
    killAtEveryStep([] {}, [&](int step) { send(step); }, how, 0);
}

TEST_F(TransferCrash, ReceiverKilledAtEveryStep) {
  for (Settle how : {Settle::kLogin, Settle::kMaintenance, Settle::kRecovery})
    killAtEveryStep([&] { send(0); }, [&](int step) { collect(step); }, how, 1);
}

TEST_F(TransferCrash, CompletedTransfersMoveTheMoneyOnce) {
  build();
  send(0);
  EXPECT_EQ(users()[0].money, kSenderMoney - kAmount);
  EXPECT_EQ(moneyInGame(), kSenderMoney + kReceiverMoney);
  collect(0);
  EXPECT_EQ(users()[1].money, kReceiverMoney + kAmount);
  EXPECT_EQ(moneyInGame(), kSenderMoney + kReceiverMoney);
  // The entry is read: collecting it again pays nothing.
  auto n = node();
  n->logIn(1);
  const auto index = readBytes(dir.file("GP3077.MSX"));
  MailEntry entry =
      MailEntry::decode(std::span<const uint8_t, MailEntry::kSize>(index.data(), index.size()));
  entry.deleted = 0; // as a reader saw it before it was collected
  int64_t p = MailEntry::kSize;
  EXPECT_EQ(collectMoney(n->ctx, entry, p), std::nullopt);
  EXPECT_EQ(moneyInGame(), kSenderMoney + kReceiverMoney);
  EXPECT_TRUE(matchingNames(dir.path(), kTransferNotePattern).empty());
}

// The entry was read, then a maintenance compacted the mail files (moving the entry and its
// text) before the money was taken: the amount comes from the entry where it lies now.
TEST_F(TransferCrash, CollectingAfterTheMailWasCompacted) {
  build();
  {
    // A letter that is already read lies before the money and goes in the compaction.
    auto n = node();
    n->logIn(0);
    MailEntry letter = MailEntry::between(users()[0], users()[1], kMailLetter);
    const std::array<MessageLine, 3> lines = {messageLine("a"), messageLine("b"), messageLine("c")};
    ASSERT_TRUE(postMail(n->ctx, letter, lines, 1));
  }
  send(0);
  auto index = readBytes(dir.file("GP3077.MSX"));
  ASSERT_EQ(index.size(), 2 * MailEntry::kSize);
  index[MailEntry::kDeletedOffset] = 1;
  writeBytes(dir.file("GP3077.MSX"), index);
  const MailEntry seen = MailEntry::decode(std::span<const uint8_t, MailEntry::kSize>(
      index.data() + MailEntry::kSize, MailEntry::kSize));
  int64_t p = 2 * MailEntry::kSize;

  maintain(true);
  auto n = node();
  n->logIn(1);
  EXPECT_EQ(collectMoney(n->ctx, seen, p), kAmount);
  EXPECT_EQ(users()[1].money, kReceiverMoney + kAmount);
  EXPECT_EQ(moneyInGame(), kSenderMoney + kReceiverMoney);
}

// A note of a node that is still running (it holds its online flag) is its own business.
TEST_F(TransferCrash, NoteOfARunningNodeIsLeftAlone) {
  build();
  TransferNote note;
  note.amount = kAmount;
  note.moneyBefore = kSenderMoney + kAmount; // as if the node took the money and goes on
  note.ownerBbsName.set("Caller 0");
  note.otherBbsName.set("Caller 1");
  std::array<uint8_t, TransferNote::kSize> bytes{};
  note.encode(bytes);
  writeBytes(dir.file(transferNoteName(0)), {bytes.begin(), bytes.end()});
  {
    File running = nodeRunning(0);
    maintain(true);
    EXPECT_TRUE(has(transferNoteName(0)));
    EXPECT_EQ(users()[0].money, kSenderMoney);
  }
  // Once the node is gone, the money it took and never posted goes back.
  maintain(true);
  EXPECT_FALSE(has(transferNoteName(0)));
  EXPECT_EQ(users()[0].money, kSenderMoney + kAmount);
}

} // namespace
} // namespace gp::testing
