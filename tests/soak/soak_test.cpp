// Several doors playing at once (sending money, attacking sleeping players, fighting each other
// between nodes) while the daily maintenance is forced again and again and nodes are killed at
// random; afterwards the user and score files must agree, and the money (in hand, in the bank, in
// the mail) and the weapons summed over the callers must be what they started with.
//
// The short run is part of the normal suite. The long run is disabled by default:
//   soak_tests --gtest_also_run_disabled_tests --gtest_filter='*Long*'
// with GP_SOAK_MINUTES (default 30) and GP_SOAK_NODES (default 4).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/dosfs.h"
#include "common/le.h"
#include "common/line_numbers.h"
#include "common/player_store.h"
#include "common/records.h"
#include "game/mail/mail.h"
#include "tests/e2e/game_files.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> bytesOf(const std::optional<std::string> &text) {
  return text ? std::vector<uint8_t>(text->begin(), text->end()) : std::vector<uint8_t>{};
}

std::string callerName(int i) { return "Soak Caller " + std::to_string(i); }

// The callers' players, with idle players between them: idle player k goes over the DeleteAfter
// limit at the (k + 1) * idleStep-th maintenance, and his removal renumbers the callers after him
// while they play.
void writeGame(const GameDir &dir, int players, int idleStep) {
  std::vector<UserRecord> all;
  for (int i = 0; i < players; ++i) {
    if (i % 2 == 0) {
      UserRecord idle;
      idle.bbsName.set("Idle Caller " + std::to_string(i / 2));
      idle.name.set("Idler" + std::to_string(i / 2));
      idle.scoreSlot = int16_t(all.size());
      idle.newDays = int16_t(800 - (i / 2 + 1) * idleStep + 1);
      all.push_back(idle);
    }
    UserRecord r = returningPlayer(callerName(i), "Soaker" + std::to_string(i), int(all.size()));
    r.money = 1000;
    r.weapon = uint8_t(i % 4);
    all.push_back(r);
  }
  storePlayers(dir, all);
  dir.write("GPGAME.DAY", std::string("\x01\x00", 2));
  // Players who sit out many forced maintenances stay in the game; the bank pays no interest, so
  // that the callers' money stays what they started with.
  dir.write("GP3077.CFG", "DeleteAfter 800\r\nBankInterest 0\r\n");
}

// The soak's texts: every line and menu reads "[line N]" / "[menu NAME]", so that numbers the
// door prints right after a line cannot run into its number.
void writeTexts(GameDir &dir) {
  std::map<int, std::string> lines;
  for (int n = 1; n <= 500; ++n)
    lines[n] = "[line " + std::to_string(n) + "]";
  dir.writeLineFixtures(lines);
  std::map<std::string, std::string> menus;
  for (const std::string &name : menuSectionNames())
    menus[name] = "[menu " + name.substr(1) + "]\r\n";
  dir.writeMenuFixtures(menus);
}

struct Token {
  std::string text;     // "line 342", "menu BANK"
  size_t at = 0;        // where its '[' is in the output
  size_t end = 0;       // just past its ']'
  bool redrawn = false; // part of a screen drawn again
};

// True when the text at `at` stands in a row placed by a cursor position (ESC [ row ; column H)
// rather than after a line end or a clear screen (ESC [ 2 J ESC [ H). The door's own lines follow
// line ends; placed rows are a screen the door draws again after a pop-up (a notice from another
// node), whose questions were answered already.
bool placedAt(const std::string &out, size_t at) {
  for (size_t i = at; i > 0; --i) {
    const char c = out[i - 1];
    if (c == '\n' || (c == 'J' && i >= 4 && out.compare(i - 4, 3, "\x1b[2") == 0))
      return false;
    if (c != 'H' || i < 2 || !std::isdigit(static_cast<unsigned char>(out[i - 2])))
      continue;
    size_t j = i - 1;
    bool semicolon = false;
    while (j > 0 && (std::isdigit(static_cast<unsigned char>(out[j - 1])) || out[j - 1] == ';')) {
      semicolon = semicolon || out[j - 1] == ';';
      --j;
    }
    if (semicolon && j >= 2 && out[j - 1] == '[' && out[j - 2] == '\x1b')
      return true;
  }
  return false;
}

// The next "[line N]" or "[menu NAME]" the door sent after `from`; moves `from` past it.
std::optional<Token> nextToken(const std::string &out, size_t &from) {
  for (;;) {
    const size_t line = out.find("[line ", from);
    const size_t menu = out.find("[menu ", from);
    const size_t at = std::min(line, menu);
    if (at == std::string::npos)
      return std::nullopt;
    const size_t close = out.find(']', at);
    if (close == std::string::npos)
      return std::nullopt; // still arriving
    from = close + 1;
    if (close - at > 40)
      continue; // not one of ours
    return Token{out.substr(at + 1, close - at - 1), at, close + 1, placedAt(out, at)};
  }
}

// The text between two points of the output without its escape sequences, trimmed.
std::string plainText(const std::string &out, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to && i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      ++i;
      if (i < to && out[i] == '[') {
        while (i + 1 < to && !std::isalpha(static_cast<unsigned char>(out[i + 1])))
          ++i;
        ++i;
      }
      continue;
    }
    if (static_cast<unsigned char>(out[i]) >= 32)
      text += out[i];
  }
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The number written in a text ("1,039" is 1039); 0 when there is none.
uint64_t digitsIn(std::string_view text) {
  uint64_t n = 0;
  for (const char c : text)
    if (std::isdigit(static_cast<unsigned char>(c)))
      n = n * 10 + uint64_t(c - '0');
  return n;
}

struct Figures {
  std::atomic<int> sessions{0};
  std::atomic<int> finished{0};
  std::atomic<int> killed{0};
  std::atomic<int> turnedAway{0};
  std::atomic<int> maintenances{0};
  std::atomic<int> stuck{0};
  std::atomic<int> cut{0};        // sessions cut off after two minutes (counted as killed)
  std::atomic<int> duplicates{0}; // names found twice in the user file after a maintenance
  std::atomic<int> meals{0};
  std::atomic<int> sent{0};      // transfers the door confirmed
  std::atomic<int> collected{0}; // money entries the door paid out
  // Money on beaten attackers: paid to them from their mail after they had banked everything
  // (a notice can open the mail at any prompt), and taken out of play by the defeat.
  std::atomic<uint64_t> lostByAttackers{0};
  std::atomic<int> attacks{0};   // attacks on sleeping players begun
  std::atomic<int> sleepWins{0}; // of them won
  std::atomic<int> fights{0};    // fights between nodes begun (each side counts)
  std::atomic<int> fightWins{0}; // of them won
  std::atomic<int> exchanges{0}; // weapons exchanged after a win
  std::atomic<int> leftoversChecked{0};
};

// After a session that ended normally, no flag file is left under the player's number (his
// forwarding note .fgc aside). Checked only when no maintenance ran since the caller said he
// would leave (dayAtQuit: the game day then, or at the start of a session that ended otherwise):
// a renumbering may have given the number to someone else, whose node still goes by it until it
// takes up its new one, or whose killed node's files may lie there.
void checkLeftovers(const GameDir &dir, int playerIndex, Figures &fig, const Door &door,
                    const std::optional<std::string> &dayAtQuit) {
  const auto dayBefore = dir.read("GPGAME.DAY");
  if (dayBefore != dayAtQuit)
    return;
  const auto users = recordsIn<UserRecord>(dir, "GP3077.USR");
  std::vector<std::string> left;
  for (size_t u = 0; u < users.size(); ++u) {
    if (users[u].bbsName.view() != callerName(playerIndex))
      continue;
    const std::string prefix = userFileName(int(u), "");
    // A running node holding the online flag under this number still goes by it (a renumbering
    // it has not taken up yet): what lies under the number is that node's.
    if (onlineFlagInUse(dir.path() + "/" + userFileName(int(u), "on")))
      return;
    for (const std::string &name : dir.files()) {
      // (An attacker's mark on a sleeper is the attacker's node's.)
      if (name.starts_with(prefix) && !name.ends_with(".fgc") && !name.ends_with(".bfa"))
        left.push_back(name);
    }
    break;
  }
  if (dir.read("GPGAME.DAY") != dayBefore || dir.exists("MAINT.RUN"))
    return;
  ++fig.leftoversChecked;
  if (left.empty())
    return;
  std::string report;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const std::string &name : left) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(dir.path() + "/" + name, ec);
    report += " " + name + " (written " +
              std::to_string(std::chrono::duration_cast<milliseconds>(now - written).count()) +
              " ms ago)";
  }
  const std::string &out = door.output();
  ADD_FAILURE() << "left behind by " << callerName(playerIndex) << ":" << report
                << "\nthe door's last output: "
                << out.substr(out.size() > 1500 ? out.size() - 1500 : 0)
                << "\nconsole: " << door.consoleOutput();
}

enum class Outcome { Finished, Killed, Stuck };

// What a caller does in one session besides coming in (reading his mail, which pays out money
// sent to him) and going out again: eat when the door says he is hungry, and maybe send money or
// attack another caller (asleep, or in the game on another node: a fight between the nodes). An
// attacker first banks what he carries: a beaten attacker loses the money on him, which the
// game takes out of play, and the soak's count of the money must stay exact.
struct Plan {
  std::optional<int> sendTo; // the caller index to send money to
  uint32_t amount = 0;
  std::optional<int> attack; // the caller index to attack
};

std::string gameName(int i) { return "Soaker" + std::to_string(i); }

// One caller's session, driven by what the door shows; killed instead when killAfter passes
// first.
Outcome playSession(const GameDir &dir, int playerIndex, int node, uint32_t seed,
                    std::optional<milliseconds> killAfter, const Plan &plan, Figures &fig,
                    bool &turnedAway) {
  DoorSpec setup;
  setup.connection = Connection::Socket;
  // Each node its own drop file, as on a BBS (nodes sharing one would read each other's).
  const std::string drop = dir.root() + "/drop" + std::to_string(node);
  std::filesystem::create_directories(drop);
  Caller caller;
  caller.name = callerName(playerIndex);
  caller.node = node;
  {
    std::ofstream out(drop + "/DOOR32.SYS", std::ios::binary | std::ios::trunc);
    out << door32Sys(2, setup.socketFd, caller);
  }
  setup.args = {"-P" + drop, "-NAD"};
  setup.seed = seed;
  Door door(dir, setup);
  if (!door.started())
    return Outcome::Stuck;
  const auto start = Clock::now();
  auto lastToken = start;
  size_t mark = 0;
  size_t lastSize = 0;
  auto lastOutput = start;
  int nudges = 0;
  bool sendTried = false;
  bool emptyHanded = false; // an attacker's deposit question offered him nothing more to bank
  bool attackTried = false;
  std::optional<Clock::time_point> challengeOpen; // since when a challenge waits for an answer
  bool ate = false;
  bool refused = false; // turned away while another node beats his sleeping body
  constexpr size_t kNone = std::string::npos;
  size_t offerFrom = kNone;   // the search offers a player: his name follows
  size_t amountFrom = kNone;  // the amount question: the number goes in after "):"
  size_t depositFrom = kNone; // the deposit question: the most he can bank, then "):"
  size_t paidFrom = kNone;    // money paid from the mail: the amount, then line 420
  uint64_t onHand = 0;        // paid to him since he banked everything (an attacker)
  std::string lookingFor;     // the game name the search is for
  std::optional<Token> redrawnPrompt;
  // The prompts answered by what they show alone.
  static const std::set<std::string> kPrompts = {fixtureLine(kLineIntroKeys),
                                                 "menu ENTRY_2",
                                                 fixtureLine(kLinePressEnter),
                                                 fixtureLine(kLineNewsChoice),
                                                 "menu CENTRAL_PARK",
                                                 fixtureLine(kLineMainTitle),
                                                 fixtureLine(kLineQuitQuestion),
                                                 fixtureLine(kLineTrainChoice),
                                                 "menu FOOD",
                                                 fixtureLine(kLineFoodTitle),
                                                 "menu BANK",
                                                 fixtureLine(kLineBankTitle),
                                                 fixtureLine(kLinePlayerFightTitle),
                                                 fixtureLine(kLineYourMove),
                                                 fixtureLine(kLineReallyAttack),
                                                 fixtureLine(kLineTakeWeapon),
                                                 fixtureLine(kLineSexOffer),
                                                 fixtureLine(kLineDead),
                                                 fixtureLine(kLineOutCold),
                                                 fixtureLine(kLineFightLockOut)};
  turnedAway = false;
  // The game day when the caller confirmed leaving (until then, at the session's start).
  std::optional<std::string> dayAtQuit = dir.read("GPGAME.DAY");
  for (;;) {
    if (killAfter && Clock::now() - start > *killAfter)
      return Outcome::Killed; // the destructor kills the door's process group
    door.pumpFor(milliseconds(10));
    const std::string &out = door.output();
    std::optional<Token> next;
    while ((next = nextToken(out, mark)) ||
           (redrawnPrompt && Clock::now() - lastOutput > milliseconds(300))) {
      // A screen drawn again after a pop-up ends at the prompt the door waits at once more; its
      // earlier prompts were answered already. Once the door is quiet the last prompt of the
      // drawing is answered again (the key given to it may have gone to the pop-up).
      if (next && next->redrawn) {
        if (kPrompts.count(next->text))
          redrawnPrompt = next;
        continue;
      }
      const Token token = next ? *next : *redrawnPrompt;
      redrawnPrompt.reset();
      lastToken = Clock::now();
      const std::string &t = token.text;
      if (t == fixtureLine(kLineIntroKeys)) {
        door.send("x");
      } else if (t == "menu ENTRY_2") {
        door.send("e");
      } else if (t == fixtureLine(kLinePressEnter) || t == fixtureLine(kLineNewsChoice) ||
                 t == fixtureLine(kLineDead) || t == fixtureLine(kLineOutCold) ||
                 t == fixtureLine(kLineFightLockOut)) { // pauses; dead, out cold or beaten in his
                                                        // sleep right now
        refused = refused || t == fixtureLine(kLineFightLockOut);
        door.send(kEnter);
      } else if (t == "menu MAINT_RUN") {
        turnedAway = true;
      } else if (t == "menu CENTRAL_PARK" ||
                 t == fixtureLine(kLineMainTitle)) { // the main menu, full or short
        if (plan.attack && !emptyHanded && !attackTried)
          door.send("b");
        else if (plan.attack && !attackTried && emptyHanded)
          door.send("p");
        else
          door.send(plan.sendTo && !sendTried ? "b" : "q");
      } else if (t == fixtureLine(kLineQuitQuestion)) {
        dayAtQuit = dir.read("GPGAME.DAY");
        door.send("y");
      } else if (t == fixtureLine(kLineTrainChoice)) {
        door.send("t"); // a level up: which ability to train
      } else if (t == "menu FOOD" || t == fixtureLine(kLineFoodTitle)) {
        door.send(ate ? "q" : "e");
        if (!ate)
          ++fig.meals;
        ate = true;
      } else if (t == "menu BANK" || t == fixtureLine(kLineBankTitle)) {
        if (plan.attack) {
          door.send(emptyHanded || attackTried ? "q" : "d");
        } else {
          door.send(sendTried || !plan.sendTo ? "q" : "s");
          sendTried = true;
        }
      } else if (t == fixtureLine(kLineDeposit)) {
        depositFrom = token.end;
      } else if (t == fixtureLine(kLineSendToWhom)) {
        lookingFor = gameName(*plan.sendTo);
        door.send(lookingFor + std::string(kEnter));
      } else if (t == fixtureLine(kLinePlayerFightTitle)) { // the player-fight menu
        door.send(attackTried || !plan.attack || !emptyHanded ? "q" : "k");
        attackTried = true;
      } else if (t == fixtureLine(kLineAttackWhom)) {
        lookingFor = gameName(*plan.attack);
        door.send(lookingFor + std::string(kEnter));
      } else if (t == fixtureLine(kLineReallyAttack)) {
        ++fig.attacks;
        door.send("y");
      } else if (t == fixtureLine(kLineYouBeat)) {
        ++fig.sleepWins;
      } else if (t == fixtureLine(kLineChallengeOpen)) {
        challengeOpen = Clock::now();
      } else if (t == fixtureLine(kLineOnlineFightTitle)) {
        if (challengeOpen)
          ++fig.fights;
        challengeOpen.reset();
      } else if (t == fixtureLine(kLineChallenged)) {
        ++fig.fights;
        attackTried = true; // challenged: what he wins is on him, the attack is off
      } else if (t == fixtureLine(kLineYouWon)) {
        ++fig.fightWins;
      } else if (t == fixtureLine(kLineYourMove)) {
        door.send("a");
      } else if (t == fixtureLine(kLineTakeWeapon)) {
        door.send("y");
      } else if (t == fixtureLine(kLineNewWeapon)) {
        ++fig.exchanges;
      } else if (t == fixtureLine(kLineSexOffer)) {
        door.send("n");
      } else if (t == fixtureLine(kLineDoYouMean)) {
        offerFrom = token.end;
      } else if (t == fixtureLine(kLineQuestionEnd) && offerFrom != kNone) {
        door.send(plainText(out, offerFrom, token.at) == lookingFor ? "y" : "n");
        offerFrom = kNone;
      } else if (t == fixtureLine(kLineSendHowMuch)) {
        amountFrom = token.end;
      } else if (t == fixtureLine(kLineMoneySent)) {
        ++fig.sent;
      } else if (t == fixtureLine(kLineMoneyReceived)) {
        ++fig.collected;
        paidFrom = token.end;
      } else if (t == fixtureLine(kLineMoneyReceivedEnd) && paidFrom != kNone) {
        if (emptyHanded)
          onHand += digitsIn(plainText(out, paidFrom, token.at));
        paidFrom = kNone;
      } else if (t == "menu ASS_KICKED_P") { // beaten by the sleeper: what is on him is gone
        fig.lostByAttackers += onHand;
        onHand = 0;
      }
    }
    if (amountFrom != kNone && out.find("):", amountFrom) != std::string::npos) {
      door.send(std::to_string(plan.amount) + std::string(kEnter));
      amountFrom = kNone;
      lastToken = Clock::now();
    }
    if (depositFrom != kNone) {
      if (const size_t end = out.find("):", depositFrom); end != std::string::npos) {
        const uint64_t most = digitsIn(plainText(out, depositFrom, end));
        // Banked until the question offers nothing more: then nothing is on him.
        if (most == 0) {
          emptyHanded = true;
          onHand = 0;
        }
        door.send(std::to_string(most) + std::string(kEnter));
        depositFrom = kNone;
        lastToken = Clock::now();
      }
    }
    // A challenge nobody takes (the other caller types a line, or is leaving) is given up.
    if (challengeOpen && Clock::now() - *challengeOpen > std::chrono::seconds(3)) {
      door.send("s");
      challengeOpen.reset();
      lastToken = Clock::now();
    }
    // (Just after the start the door may not have its own process group yet.)
    if ((!out.empty() || Clock::now() - start > std::chrono::seconds(3)) &&
        !door.processGroupAlive()) {
      const auto code = door.waitExit(std::chrono::seconds(5));
      if (code != 10) {
        ADD_FAILURE() << "door of " << callerName(playerIndex) << " ended with "
                      << code.value_or(-1) << ": " << door.consoleOutput();
      }
      // (A caller turned away by a running maintenance or an attack on his sleeping body never
      // came in: files under his number are an earlier killed session's, his newest state among
      // them.)
      if (code == 10 && !turnedAway && !refused)
        checkLeftovers(dir, playerIndex, fig, door, dayAtQuit);
      return code == 10 ? Outcome::Finished : Outcome::Stuck;
    }
    // A screen the script does not know (a notice from another node, a question): Enter, N or
    // Q, until the door moves on. Only a door that sends nothing at all for long has hung.
    if (out.size() != lastSize) {
      lastSize = out.size();
      lastOutput = Clock::now();
    }
    if (Clock::now() - lastToken > std::chrono::seconds(2)) {
      const std::string_view nudge[] = {kEnter, "n", "q"};
      door.send(nudge[nudges++ % 3]);
      lastToken = Clock::now();
    }
    if (Clock::now() - lastOutput > std::chrono::seconds(30)) {
      ADD_FAILURE() << "session of " << callerName(playerIndex)
                    << " stuck after: " << out.substr(out.size() > 600 ? out.size() - 600 : 0);
      return Outcome::Stuck;
    }
    // A door that keeps answering but never lets the script through (with four nodes turning
    // sessions over several times a second, arrive and leave notices can pop up faster than
    // the script gets a key in) is cut off like a killed session.
    if (Clock::now() - start > std::chrono::seconds(120)) {
      ++fig.cut;
      return Outcome::Killed;
    }
  }
}

// Every caller's money on hand and in the bank, and the money in waiting money entries.
uint64_t moneyInGame(const GameDir &dir, const std::vector<UserRecord> &users) {
  uint64_t total = 0;
  for (const UserRecord &u : users)
    total += uint64_t(u.money) + u.bank;
  const auto text = bytesOf(dir.read("GP3077.MSG"));
  for (const MailEntry &e : recordsIn<MailEntry>(dir, "GP3077.MSX")) {
    const size_t at = size_t(e.start) * kMessageLineSize;
    if (e.kind == kMailMoney && e.deleted == 0 && at + 4 <= text.size())
      total += le::loadU32(text.data() + at);
  }
  return total;
}

void runSoak(std::chrono::seconds duration, int nodes, int players, int idleStep) {
  GameDir dir;
  writeTexts(dir);
  writeGame(dir, players, idleStep);
  Figures fig;
  std::atomic<bool> stop{false};

  // The maintenance, forced every few seconds.
  std::thread maintenance([&] {
    std::mt19937 random(77);
    while (!stop) {
      std::this_thread::sleep_for(milliseconds(1000 + random() % 2000));
      if (stop)
        break;
      DoorSpec setup;
      setup.args = {"-MM"};
      Door door(dir, setup);
      const auto code = door.waitExit(std::chrono::seconds(120));
      // Between runs too, no player may ever stand in the user file twice (a node writing its
      // record under a number the run gave someone else would do that).
      std::map<std::string, int> count;
      for (const UserRecord &u : recordsIn<UserRecord>(dir, "GP3077.USR"))
        if (++count[std::string(u.bbsName.view())] == 2)
          ++fig.duplicates;
      if (code == 10)
        ++fig.maintenances;
      else
        ++fig.stuck;
    }
  });

  // Each node plays one of its own players after another; a session is killed now and then.
  std::vector<std::thread> threads;
  for (int n = 0; n < nodes; ++n) {
    threads.emplace_back([&, n] {
      std::mt19937 random(1000 + uint32_t(n));
      int round = 0;
      while (!stop) {
        // Players n, n + nodes, ...: no two nodes play the same player at once.
        const int perNode = std::max(1, players / nodes);
        const int playerIndex = n + nodes * (round++ % perNode);
        if (playerIndex >= players)
          continue;
        std::optional<milliseconds> kill;
        if (random() % 5 == 0)
          kill = milliseconds(50 + random() % 450);
        // Every other session sends a little money to another caller.
        Plan plan;
        if (players > 1) {
          const int other = int((uint32_t(playerIndex) + 1 + random() % uint32_t(players - 1)) %
                                uint32_t(players));
          switch (random() % 4) {
          case 0:
          case 1:
            plan.sendTo = other;
            plan.amount = 1 + random() % 150;
            break;
          case 2:
            plan.attack = other;
            break;
          default:
            break;
          }
        }
        bool turnedAway = false;
        const Outcome outcome =
            playSession(dir, playerIndex, n + 1, random(), kill, plan, fig, turnedAway);
        ++fig.sessions;
        if (turnedAway)
          ++fig.turnedAway;
        if (outcome == Outcome::Finished) {
          ++fig.finished;
        } else if (outcome == Outcome::Killed) {
          ++fig.killed;
        } else {
          ++fig.stuck;
        }
      }
    });
  }
  std::this_thread::sleep_for(duration);
  stop = true;
  for (auto &t : threads)
    t.join();
  maintenance.join();

  EXPECT_EQ(fig.stuck.load(), 0) << "a door or a maintenance hung or failed";
  EXPECT_EQ(fig.duplicates.load(), 0) << "a player stood in the user file twice";
  EXPECT_GT(fig.maintenances.load(), 0);
  EXPECT_FALSE(dir.exists("MAINT.RUN"));

  // Sessions were killed at any moment (a node killed while leaving has already removed its
  // online flag but not yet marked its score entry off-line): the game is checked as the next
  // daily maintenance leaves it, as a sysop's nightly run would after such crashes.
  {
    DoorSpec setup;
    setup.args = {"-MM"};
    Door door(dir, setup);
    EXPECT_EQ(door.waitExit(std::chrono::seconds(120)), 10);
  }

  // Every player exactly once; the score file sorted, one entry per player, online flags as the
  // .on files say.
  const auto users = recordsIn<UserRecord>(dir, "GP3077.USR");
  const auto scores = recordsIn<ScoreRecord>(dir, "GP3077.SCR");
  std::map<std::string, int> count;
  for (const UserRecord &u : users)
    ++count[std::string(u.bbsName.view())];
  for (int i = 0; i < players; ++i)
    EXPECT_EQ(count[callerName(i)], 1) << callerName(i);
  for (const auto &[name, n] : count)
    EXPECT_LE(n, 1) << name;
  ASSERT_EQ(scores.size(), users.size());
  std::vector<int> seen(users.size(), 0);
  for (size_t slot = 0; slot < scores.size(); ++slot) {
    if (slot > 0) {
      EXPECT_GE(scores[slot - 1].points, scores[slot].points) << "slot " << slot;
    }
    const int u = scores[slot].userNumber;
    ASSERT_TRUE(u >= 0 && size_t(u) < users.size());
    ++seen[size_t(u)];
    // Online in the score file only with an online flag; a flag without the mark is one a
    // killed node left (the maintenance tells them apart by the running node's lock on it).
    const bool on = dir.exists(userFileName(u, "on"));
    if (scores[slot].online != 0) {
      EXPECT_TRUE(on) << "player " << u;
    }
    if (scores[slot].online == 0) {
      EXPECT_EQ(users[size_t(u)].scoreSlot, int(slot)) << "player " << u;
    }
  }
  for (size_t u = 0; u < seen.size(); ++u)
    EXPECT_EQ(seen[u], 1) << "player " << u;
  // No transfer of money left half-way, and money sent between players neither appeared nor
  // vanished: the callers started with 1000 each, and nothing else the script does pays or costs
  // money (the food is the free kind, the bank pays no interest) but a defeat in an attack, whose
  // loss the script counts.
  for (const std::string &name : dir.files())
    EXPECT_FALSE(name.ends_with(".mny")) << "transfer left half-way: " << name;
  const uint64_t money = moneyInGame(dir, users);
  EXPECT_EQ(money + fig.lostByAttackers, uint64_t(players) * 1000);
  EXPECT_GT(fig.sent.load(), 0);
  // No fight's loot or weapon exchange left half-way or in transit, and the callers' weapons are
  // the ones they started with, only moved between them.
  for (const std::string &name : dir.files()) {
    EXPECT_FALSE(name.ends_with(".lot")) << "trade left half-way: " << name;
    EXPECT_FALSE(name.ends_with(".swp")) << "weapon exchange never taken: " << name;
  }
  std::multiset<int> weapons;
  std::multiset<int> startWeapons;
  for (const UserRecord &u : users)
    if (u.bbsName.view().starts_with("Soak Caller "))
      weapons.insert(u.weapon);
  for (int i = 0; i < players; ++i)
    startWeapons.insert(i % 4);
  EXPECT_EQ(weapons, startWeapons);
  EXPECT_GT(fig.attacks.load() + fig.fights.load(), 0);
  std::printf("soak: money in hand, in the bank and in the mail %llu, lost by beaten attackers "
              "%llu (started with %llu); the callers' weapons %s the ones they started with\n",
              static_cast<unsigned long long>(money),
              static_cast<unsigned long long>(fig.lostByAttackers.load()),
              static_cast<unsigned long long>(uint64_t(players) * 1000),
              weapons == startWeapons ? "are" : "are NOT");
  std::printf("soak: %lld s, %d nodes, %d players; sessions %d (finished %d, killed %d (%d of them "
              "cut off), turned away at start %d); maintenances %d; saves at leaving %d; money "
              "sent %d times, paid out %d times; meals %d; attacks on sleepers %d (won %d), "
              "fights between nodes %d (won %d), weapons exchanged %d; sessions checked for "
              "leftovers %d; players checked %zu\n",
              static_cast<long long>(duration.count()), nodes, players, fig.sessions.load(),
              fig.finished.load(), fig.killed.load(), fig.cut.load(), fig.turnedAway.load(),
              fig.maintenances.load(), fig.finished.load(), fig.sent.load(), fig.collected.load(),
              fig.meals.load(), fig.attacks.load(), fig.sleepWins.load(), fig.fights.load(),
              fig.fightWins.load(), fig.exchanges.load(), fig.leftoversChecked.load(),
              users.size());
}

int envInt(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v ? std::max(1, std::atoi(v)) : fallback;
}

TEST(Soak, FirstCallerOfTheDayRunsTheMaintenanceAtLogin) {
  GameDir dir;
  writeTexts(dir);
  writeGame(dir, 3, 1000);
  std::string stamp = todayStamp();
  stamp[0] = char(stamp[0] - 1); // a year ago
  dir.write("GPLAST.MNT", stamp);
  Figures fig;
  bool turnedAway = false;
  EXPECT_EQ(playSession(dir, 1, 1, 5, std::nullopt, Plan{}, fig, turnedAway), Outcome::Finished);
  EXPECT_EQ(dir.read("GPLAST.MNT"), todayStamp());
  EXPECT_EQ(dir.read("GPGAME.DAY"), std::string("\x02\x00", 2));
  EXPECT_TRUE(dir.exists("gpbak.usr"));
  EXPECT_FALSE(dir.exists("MAINT.RUN"));
  const auto users = recordsIn<UserRecord>(dir, "GP3077.USR");
  ASSERT_EQ(users.size(), 5u); // three callers, two idle players
  EXPECT_EQ(users[1].bbsName.view(), callerName(0));
  EXPECT_EQ(users[1].newDays, 1); // one day more away
}

TEST(Soak, ShortRunKeepsTheFilesConsistent) { runSoak(std::chrono::seconds(15), 3, 9, 1); }

TEST(Soak, DISABLED_LongRun) {
  runSoak(std::chrono::seconds(60 * envInt("GP_SOAK_MINUTES", 30)), envInt("GP_SOAK_NODES", 4),
          envInt("GP_SOAK_PLAYERS", 40), 20);
}

} // namespace
} // namespace gp::e2e
