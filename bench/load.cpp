// A busy BBS: N real doors on telnet sockets (default 32, GP_LOAD_NODES), each a caller playing a
// scripted day again and again (lists, status, news, food, bank, mail, street fights), while the
// daily maintenance is forced every few seconds (-MM). Prints the key-to-screen latency (from a
// key written to the first byte of the door's answer, and to its last byte before the output
// rests: median, p99, worst) and the CPU time per node, beside the same figures for one caller
// alone; then checks the soak's invariants (every player once in the user file, the score file
// agreeing).
//   GP_LOAD_NODES (32), GP_LOAD_SECONDS (60), GP_LOAD_LONE_SECONDS (how long the lone caller
//   plays; a third of GP_LOAD_SECONDS, at least 5),
//   GP_LOAD_MAINT_MS (3000), GP_LOAD_THINK_MS (0: each key as soon as the answer is there; else
//   a caller's reading time before a key, on average, spread from half to one and a half of it),
//   GP_LOAD_VERBOSE (set: the output of a session cut off after 90 s,
//   and of every answer slower than GP_LOAD_VERBOSE milliseconds, 2000 when it is no number)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/records.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int envInt(const char *name, int fallback, int least = 1) {
  const char *v = std::getenv(name);
  return v && *v ? std::max(least, std::atoi(v)) : fallback;
}

std::string todayStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  std::string s;
  s += static_cast<char>(year & 0xFF);
  s += static_cast<char>(year >> 8);
  s += static_cast<char>(local.tm_mday);
  s += static_cast<char>(local.tm_mon + 1);
  return s;
}

std::string callerName(int i) { return "Load Caller " + std::to_string(i); }

// One player per node, strong enough to win most street fights; texts that read "[line N]".
void writeGame(GameDir &dir, int players) {
  std::map<int, std::string> lines;
  for (int n = 1; n <= 500; ++n)
    lines[n] = "[line " + std::to_string(n) + "]";
  dir.writeLineFixtures(lines);
  std::map<std::string, std::string> menus;
  for (const std::string &name : menuSectionNames())
    menus[name] = "[menu " + name.substr(1) + "]\r\n";
  dir.writeMenuFixtures(menus);
  std::string u;
  std::string s;
  for (int i = 0; i < players; ++i) {
    UserRecord r;
    r.bbsName.set(callerName(i));
    r.name.set("Loader" + std::to_string(i));
    r.scoreSlot = static_cast<int16_t>(i);
    r.hitPoints = 60;
    r.maxHitPoints = 60;
    r.fightsLeft = 20;
    r.money = 1000;
    r.strength = 30;
    r.defense = 25;
    r.throwing = 40;
    r.punching = 40;
    r.kicking = 40;
    std::array<uint8_t, UserRecord::kSize> ub{};
    r.encode(ub);
    u.append(ub.begin(), ub.end());
    std::array<uint8_t, ScoreRecord::kSize> sb{};
    ScoreRecord::fromPlayer(r, i, false).encode(sb);
    s.append(sb.begin(), sb.end());
  }
  dir.write("GP3077.USR", u);
  dir.write("GP3077.SCR", s);
  dir.write("GPLAST.MNT", todayStamp());
  dir.write("GPGAME.DAY", std::string("\x01\x00", 2));
  dir.write("GP3077.CFG", "DeleteAfter 800\r\n");
}

// CPU seconds (user + system) a process has used so far; 0 when it is gone.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat))
    return 0;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < stat.size() && fields.size() < 13) {
    const size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space - at));
    if (space == std::string::npos)
      break;
    at = space + 1;
  }
  if (fields.size() < 13)
    return 0;
  const double ticks =
      std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Results {
  std::mutex lock;
  std::vector<double> latencyMs; // key to the first byte of the answer
  std::vector<double> wholeMs;   // key to the last byte of the answer (the output then rests)
  double cpu = 0;
  std::atomic<int> sessions{0};
  std::atomic<int> turnedAway{0};
  std::atomic<int> cutOff{0};
  std::atomic<int> maintenances{0};
  std::atomic<int> maintenanceFailures{0};
};

// Output resting this long ends an answer.
constexpr milliseconds kAnswerRests{50};

// The next "[line N]" or "[menu NAME]" after `from`.
std::optional<std::string> nextToken(const std::string &out, size_t &from) {
  for (;;) {
    const size_t at = std::min(out.find("[line ", from), out.find("[menu ", from));
    if (at == std::string::npos)
      return std::nullopt;
    const size_t close = out.find(']', at);
    if (close == std::string::npos)
      return std::nullopt;
    from = close + 1;
    if (close - at <= 40)
      return out.substr(at + 1, close - at - 1);
  }
}

// Where the screen is drawn again from `from` on (the first row addressed with the cursor,
// ESC [ row ; 1 H), or npos. The door's own screens never address rows; it draws the saved
// screen again that way when a note from another node closes.
size_t screenDrawnAgain(const std::string &out, size_t from) {
  for (size_t at = out.find("\x1b[", from); at != std::string::npos;
       at = out.find("\x1b[", at + 2)) {
    size_t i = at + 2;
    while (i < out.size() && std::isdigit(static_cast<unsigned char>(out[i])))
      ++i;
    if (i > at + 2 && out.compare(i, 3, ";1H") == 0)
      return at;
  }
  return std::string::npos;
}

// One caller's session: in, a scripted round of the main menu, out.
void playSession(const GameDir &dir, int player, int node, Results &results) {
  DoorSpec setup;
  setup.connection = Connection::Socket;
  const std::string drop = dir.root() + "/drop" + std::to_string(node);
  std::filesystem::create_directories(drop);
  Caller caller;
  caller.name = callerName(player);
  caller.node = node;
  {
    std::ofstream out(drop + "/DOOR32.SYS", std::ios::binary | std::ios::trunc);
    out << door32Sys(2, setup.socketFd, caller);
  }
  setup.args = {"-P" + drop, "-NAD"};
  setup.seed = static_cast<uint32_t>(1000 + node);
  Door door(dir, setup);
  if (!door.started())
    return;

  std::vector<double> samples;
  std::vector<double> wholeSamples;
  bool waiting = false;   // a key was sent and nothing has come back yet
  bool answering = false; // its answer is coming: the whole answer is timed when output rests
  Clock::time_point sentAt = Clock::now();
  Clock::time_point answerEnd = sentAt;
  size_t sizeAtSend = 0;
  auto endAnswer = [&] {
    if (answering)
      wholeSamples.push_back(std::chrono::duration<double, std::milli>(answerEnd - sentAt).count());
    answering = false;
  };
  // A caller reads the screen before the next key: GP_LOAD_THINK_MS on average (0: none).
  std::mt19937 thinking(static_cast<uint32_t>(node));
  const int think = envInt("GP_LOAD_THINK_MS", 0, 0);
  // Only the answers to keys the script knows are timed: a guessed key the prompt ignores would
  // otherwise count the time to whatever the door shows next (a note from another node) as the
  // answer.
  std::string lastKey;
  auto read = [&] {
    if (think > 0) {
      std::this_thread::sleep_for(
          milliseconds{std::uniform_int_distribution<int>(think / 2, think * 3 / 2)(thinking)});
    }
  };
  // What comes until the output rests (a note from another node, the screen drawn again after
  // it) is no answer to a key.
  auto untilRest = [&] {
    const size_t before = door.output().size();
    auto quietSince = Clock::now();
    while (Clock::now() - quietSince < kAnswerRests && door.processGroupAlive()) {
      if (door.pumpOnce(milliseconds{10}))
        quietSince = Clock::now();
    }
    return door.output().size() != before;
  };
  auto send = [&](std::string_view key, bool timed = true) {
    endAnswer();
    lastKey = key;
    sizeAtSend = door.output().size();
    sentAt = Clock::now();
    waiting = timed;
    door.send(key);
  };

  // The round: lists, status, news, who is online, food, bank, mail, a street fight.
  static const std::vector<std::string> kRound = {"l", "y", "n", "w", "f", "b", "m", "s"};
  size_t next = 0;
  int fightKeys = -1; // 0 on the way into the street fights, 1 after the fight
  double cpu = 0;
  const auto start = Clock::now();
  auto lastOutput = start;
  size_t lastSize = 0;
  size_t mark = 0;
  bool quitting = false;
  bool ate = false;
  unsigned fallbacks = 0;
  size_t moreMark = 0; // where to look for the next "More" prompt of a long list
  // The prompts the script knows, each with what the caller does there. A login held by a
  // running maintenance asks for no key: it is counted.
  auto streetMenu = [&] {
    fightKeys = -1;
    if (next < kRound.size()) {
      if (kRound[next] == "s")
        fightKeys = 0;
      send(kRound[next++]);
    } else {
      // Again when a notice from another node drew the menu anew after the first Q.
      if (!quitting)
        cpu = cpuSeconds(door.pid());
      quitting = true;
      send("q");
    }
  };
  // The food place, a meal a round: with a new day every few seconds, a caller who never ate
  // would starve and his character would end (and the next maintenance remove him).
  auto foodPlace = [&] {
    send(ate ? "q" : "e");
    ate = true;
  };
  const std::map<std::string, std::function<void()>> kPrompts = {
      {"menu MAINT_RUN", [&] { ++results.turnedAway; }},
      {"line 269", [&] { send("x"); }},
      {"menu ENTRY_2", [&] { send("e"); }},
      {"line 1", [&] { send(kEnter); }},
      {"line 65", [&] { send(kEnter); }},
      {"menu CENTRAL_PARK", streetMenu},
      {"line 342", streetMenu},
      {"menu ATTACK", [&] { send("a"); }},
      {"line 353", // the street-fight menu: one fight, then back
       [&] {
         send(fightKeys == 0 ? "l" : "q");
         fightKeys = 1;
       }},
      {"line 57", [&] { send("y"); }},
      {"line 437", [&] { send("t"); }},
      {"menu FOOD", foodPlace},
      {"line 347", foodPlace},
  };
  auto knows = [&](const std::string &t) { return kPrompts.count(t) != 0; };
  auto answer = [&](const std::string &t) {
    const auto prompt = kPrompts.find(t);
    if (prompt == kPrompts.end())
      return false;
    prompt->second();
    return true;
  };
  // What the output from `from` on asks, for a caller who reads (`current`: what it asked
  // before). A note from another node opens with line 7 and covers the prompt; closing it draws
  // the screen again (rows addressed with the cursor), and that drawing is the old screen: what
  // it asks is the prompt the note covered.
  std::optional<std::string> underNote;
  auto whatItAsks = [&](size_t &from,
                        std::optional<std::string> current) -> std::optional<std::string> {
    const std::string &text = door.output();
    const size_t drawn = screenDrawnAgain(text, from);
    std::optional<std::string> ask = std::move(current);
    bool inNote = false;
    while (auto token = nextToken(text, from)) {
      if (from > drawn)
        break;
      if (*token == "line 7") {
        if (ask && !inNote)
          underNote = ask;
        ask.reset();
        inNote = true;
      } else if (knows(*token)) {
        ask = *token;
      }
    }
    if (drawn != std::string::npos) {
      from = text.size();
      if (!ask) {
        ask = underNote;
        underNote.reset();
      }
    }
    return ask;
  };
  for (;;) {
    // Returns with the first bytes that come (the answer's time is taken as they arrive), or
    // after a while with none.
    door.pumpOnce(milliseconds{20});
    const std::string &out = door.output();
    if (out.size() != lastSize) {
      lastSize = out.size();
      lastOutput = Clock::now();
      if (answering)
        answerEnd = lastOutput;
      if (waiting && out.size() > sizeAtSend) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count();
        samples.push_back(ms);
        waiting = false;
        answering = true;
        answerEnd = lastOutput;
        if (const char *verbose = std::getenv("GP_LOAD_VERBOSE");
            verbose && ms > (std::atoi(verbose) > 0 ? std::atoi(verbose) : 2000)) {
          std::fprintf(
              stderr, "node %d: %.0f ms for the answer to key %d after:\n%s\nanswer: %s\n", node,
              ms, lastKey.empty() ? 0 : lastKey[0],
              out.substr(sizeAtSend > 300 ? sizeAtSend - 300 : 0, std::min<size_t>(sizeAtSend, 300))
                  .c_str(),
              out.substr(sizeAtSend, 200).c_str());
        }
      }
    }
    // The answer is whole once the output rests (the time of its last byte is taken).
    if (answering && Clock::now() - lastOutput >= kAnswerRests)
      endAnswer();
    if (waiting && Clock::now() - sentAt > std::chrono::seconds(20))
      waiting = false; // a key the door ignored (no answer in 20 s is no sample)
    if (!door.processGroupAlive())
      break;
    if (Clock::now() - start > std::chrono::seconds(90)) {
      ++results.cutOff;
      if (std::getenv("GP_LOAD_VERBOSE")) {
        std::fprintf(stderr, "cut off on node %d; the door's last output:\n%s\n", node,
                     out.substr(out.size() > 800 ? out.size() - 800 : 0).c_str());
      }
      break;
    }
    bool answered = false;
    if (think == 0) {
      while (auto token = nextToken(out, mark))
        answered = answer(*token) || answered;
    } else if (!waiting && !answering && Clock::now() - lastOutput >= kAnswerRests) {
      // A caller who reads answers what the screen asks last, once it rests, and reads again
      // when the screen changes meanwhile.
      std::optional<std::string> ask = whatItAsks(mark, std::nullopt);
      answered = ask.has_value();
      while (ask) {
        read();
        if (!untilRest())
          break;
        ask = whatItAsks(mark, ask);
      }
      if (ask)
        answer(*ask);
    }
    // A long list stops at "More (Y/n/=)": the caller reads on.
    if (!answered && !waiting && (think == 0 || Clock::now() - lastOutput >= kAnswerRests)) {
      const size_t more = out.find("More (Y/n/=)", moreMark);
      if (more != std::string::npos && out.find('[', more) == std::string::npos) {
        moreMark = more + 1;
        read();
        send(kEnter);
        answered = true;
      }
    }
    // A prompt this script does not know: leave with Q, Enter for a pause, N to an offer of a
    // street event, in turn (untimed: the prompt may ignore the key).
    if (!answered && !waiting && Clock::now() - lastOutput > milliseconds{250}) {
      static const std::string kTries[] = {"q", std::string(kEnter), "n"};
      read();
      send(kTries[fallbacks++ % 3], false);
      lastOutput = Clock::now();
    }
  }
  endAnswer();
  door.hangUp();
  door.waitExit(milliseconds{10000});
  ++results.sessions;
  std::lock_guard<std::mutex> hold(results.lock);
  results.latencyMs.insert(results.latencyMs.end(), samples.begin(), samples.end());
  results.wholeMs.insert(results.wholeMs.end(), wholeSamples.begin(), wholeSamples.end());
  results.cpu += cpu;
}

struct Figures {
  size_t keys = 0;
  double median = 0, p99 = 0, worst = 0;                // to the answer's first byte
  double wholeMedian = 0, wholeP99 = 0, wholeWorst = 0; // to its last byte
  double cpuPerNode = 0;                                // percent of one core
  int sessions = 0, turnedAway = 0, cutOff = 0, maintenances = 0, maintenanceFailures = 0;
  int died = 0; // players the maintenance removed because they had died
  std::vector<int> maintWaitMs, maintHeldMs; // per run: waited for the nodes, held the files
  std::vector<std::string> faults;
};

Figures run(int nodes, std::chrono::seconds duration, milliseconds maintEvery) {
  GameDir dir;
  writeGame(dir, nodes);
  Results results;
  std::atomic<bool> stop{false};
  std::thread maintenance([&] {
    while (!stop) {
      const auto until = Clock::now() + maintEvery;
      while (!stop && Clock::now() < until)
        std::this_thread::sleep_for(milliseconds{50});
      if (stop)
        break;
      DoorSpec setup;
      setup.args = {"-MM"};
      Door door(dir, setup);
      if (door.waitExit(std::chrono::seconds(120)) == 10)
        ++results.maintenances;
      else
        ++results.maintenanceFailures;
    }
  });
  const auto start = Clock::now();
  std::vector<std::thread> callers;
  for (int n = 0; n < nodes; ++n) {
    callers.emplace_back([&, n] {
      while (!stop)
        playSession(dir, n, n + 1, results);
    });
  }
  std::this_thread::sleep_for(duration);
  stop = true;
  for (auto &t : callers)
    t.join();
  maintenance.join();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();

  Figures f;
  std::vector<double> &l = results.latencyMs;
  std::sort(l.begin(), l.end());
  f.keys = l.size();
  if (!l.empty()) {
    f.median = l[l.size() / 2];
    f.p99 = l[std::min(l.size() - 1, l.size() * 99 / 100)];
    f.worst = l.back();
  }
  std::vector<double> &w = results.wholeMs;
  std::sort(w.begin(), w.end());
  if (!w.empty()) {
    f.wholeMedian = w[w.size() / 2];
    f.wholeP99 = w[std::min(w.size() - 1, w.size() * 99 / 100)];
    f.wholeWorst = w.back();
  }
  f.cpuPerNode = 100.0 * results.cpu / wall / nodes;
  f.sessions = results.sessions;
  f.turnedAway = results.turnedAway;
  f.cutOff = results.cutOff;
  f.maintenances = results.maintenances;
  f.maintenanceFailures = results.maintenanceFailures;

  // How long each run waited for the nodes and held the files, and the players it removed
  // because they died (from the sysop's log).
  std::set<std::string> died;
  {
    std::istringstream log(dir.read("GP3077.LOG").value_or(""));
    std::string line;
    while (std::getline(log, line)) {
      if (const size_t at = line.find("daily maintenance removed Loader");
          at != std::string::npos && line.ends_with("): dead")) {
        const size_t name = at + std::string_view("daily maintenance removed ").size();
        died.insert(line.substr(name, line.find(' ', name) - name));
      }
      int waited = 0, held = 0;
      const size_t at = line.find("; waited ");
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at, "; waited %d ms for the nodes, held the files %d ms",
                      &waited, &held) == 2) {
        f.maintWaitMs.push_back(waited);
        f.maintHeldMs.push_back(held);
      }
    }
  }

  // The soak's invariants: every player once in the user file, the score file agreeing.
  const std::string users = dir.read("GP3077.USR").value_or("");
  const std::string scores = dir.read("GP3077.SCR").value_or("");
  std::map<std::string, int> seen;
  for (size_t at = 0; at + UserRecord::kSize <= users.size(); at += UserRecord::kSize) {
    const UserRecord r = UserRecord::decode(std::span<const uint8_t, UserRecord::kSize>(
        reinterpret_cast<const uint8_t *>(users.data()) + at, UserRecord::kSize));
    ++seen[std::string(r.bbsName.view())];
  }
  f.died = static_cast<int>(died.size());
  for (int i = 0; i < nodes; ++i) {
    // A player who died is removed by the rules; his caller cannot come back as him.
    const bool removedDead = died.count("Loader" + std::to_string(i)) != 0;
    if (seen[callerName(i)] != 1 && !(seen[callerName(i)] == 0 && removedDead))
      f.faults.push_back(callerName(i) + " stands " + std::to_string(seen[callerName(i)]) +
                         " times in the user file");
  }
  if (users.size() / UserRecord::kSize != scores.size() / ScoreRecord::kSize)
    f.faults.push_back("the user and score files hold different counts of players");
  for (const std::string &name : dir.files()) {
    if (name == "MAINT.RUN")
      f.faults.push_back("MAINT.RUN left behind");
  }
  if (!f.faults.empty()) {
    // The game directory is kept for a look at what happened (its log above all).
    const std::string kept = std::filesystem::temp_directory_path().string() + "/gp3077-load-" +
                             std::to_string(::getpid()) + "-" + std::to_string(nodes);
    std::error_code ec;
    std::filesystem::copy(dir.path(), kept, std::filesystem::copy_options::recursive, ec);
    if (!ec)
      f.faults.push_back("the game directory is kept in " + kept);
  }
  return f;
}

void print(const char *label, const Figures &f) {
  std::printf("%-10s %7zu %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f %9d %7d %6d\n", label, f.keys,
              f.median, f.p99, f.worst, f.wholeMedian, f.wholeP99, f.wholeWorst, f.cpuPerNode,
              f.sessions, f.maintenances, f.turnedAway);
}

} // namespace
} // namespace gp::e2e

int main() {
  using namespace gp::e2e;
  ::signal(SIGPIPE, SIG_IGN);
  const int nodes = envInt("GP_LOAD_NODES", 32);
  const int seconds = envInt("GP_LOAD_SECONDS", 60);
  const int loneSeconds = envInt("GP_LOAD_LONE_SECONDS", std::max(5, seconds / 3));
  const milliseconds maintEvery{envInt("GP_LOAD_MAINT_MS", 3000)};
  std::printf("load: %d nodes for %d s, the maintenance forced every %lld ms; one caller alone "
              "for %d s; reading time before a key %d ms\n",
              nodes, seconds, static_cast<long long>(maintEvery.count()), loneSeconds,
              envInt("GP_LOAD_THINK_MS", 0, 0));
  const Figures alone = run(1, std::chrono::seconds(loneSeconds), maintEvery);
  const Figures busy = run(nodes, std::chrono::seconds(seconds), maintEvery);
  std::printf("%-10s %7s %29s %29s\n", "", "", "first byte of the answer", "the whole answer");
  std::printf("%-10s %7s %9s %9s %9s %9s %9s %9s %9s %9s %7s %6s\n", "", "keys", "median", "p99",
              "worst", "median", "p99", "worst", "CPU/node", "sessions", "-MM", "held");
  std::printf("%-10s %7s %9s %9s %9s %9s %9s %9s %9s\n", "", "", "ms", "ms", "ms", "ms", "ms", "ms",
              "% core");
  print("1 node", alone);
  const std::string label = std::to_string(nodes) + " nodes";
  print(label.c_str(), busy);
  std::printf("p99 at %d nodes / p99 alone: first byte %.2f, whole answer %.2f (goal: at most 3)\n",
              nodes, alone.p99 > 0 ? busy.p99 / alone.p99 : 0.0,
              alone.wholeP99 > 0 ? busy.wholeP99 / alone.wholeP99 : 0.0);
  for (const Figures *f : {&alone, &busy}) {
    auto medianMax = [](std::vector<int> v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? std::string("-")
                       : std::to_string(v[v.size() / 2]) + "/" + std::to_string(v.back());
    };
    std::printf("%s: the maintenance waited for the nodes %s ms and held the files %s ms "
                "(median/worst)\n",
                f == &alone ? "1 node" : label.c_str(), medianMax(f->maintWaitMs).c_str(),
                medianMax(f->maintHeldMs).c_str());
  }
  int faults = 0;
  for (const Figures *f : {&alone, &busy}) {
    if (f->cutOff)
      std::printf("sessions cut off after 90 s: %d\n", f->cutOff);
    if (f->died)
      std::printf("players who died and were removed by the maintenance: %d\n",
                  f->died);
    if (f->maintenanceFailures)
      std::printf("maintenance runs that failed: %d\n", f->maintenanceFailures);
    for (const std::string &fault : f->faults) {
      std::printf("FAULT: %s\n", fault.c_str());
      ++faults;
    }
  }
  return faults ? 1 : 0;
}
