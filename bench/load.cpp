// A busy BBS: N real doors on telnet sockets (default 32, GP_LOAD_NODES), each a caller playing a
// scripted day again and again (lists, status, news, food, bank, mail, street fights), while the
// daily maintenance is forced every few seconds (-MM). Prints the key-to-screen latency (from a
// key written to the first byte of the door's answer, and to its last byte before the output
// rests: median, p99, worst) and the CPU time per node, beside the same figures for one caller
// alone and for a bare process echoing a key on the same kind of socket in the same run; the
// work the doors did per key (system calls by kind, waits for the score-file lock and for the
// maintenance, the flag directory's look-ups, bytes read), counted by the doors
// themselves (GP3077_TEST_WORK_COUNTS); where the slowest answers spent their time; then checks
// the soak's invariants (every player once in the user file, the score file agreeing).
//   GP_LOAD_NODES (32), GP_LOAD_SECONDS (60), GP_LOAD_LONE_SECONDS (how long the lone callers
//   play; a third of GP_LOAD_SECONDS, at least 5), GP_LOAD_LONE_GAMES (1: the lone caller plays
//   in that many games of his own side by side, each with its own maintenance), GP_LOAD_LONE_KEYS
//   (400: the lone phase goes on until that many keys, at most three times GP_LOAD_LONE_SECONDS),
//   GP_LOAD_MAINT_MS (3000), GP_LOAD_THINK_MS (0: each key as soon as the answer is there; else
//   a caller's reading time before a key, on average, spread from half to one and a half of it),
//   GP_LOAD_LONE_THINK_MS (the lone caller's: GP_LOAD_THINK_MS up to 100, for more keys in the
//   same time), GP_LOAD_SESSION_LIMIT (300: seconds after which a session that has
//   not ended by its own choice is cut off, and the run says why),
//   GP_LOAD_VERBOSE (set: the output of a session cut off,
//   and of every answer slower than GP_LOAD_VERBOSE milliseconds, 2000 when it is no number)
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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
#include "game/session/work_report.h"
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

uint64_t monotonicUs(Clock::time_point t) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
}

// One answer timed whole: the door that gave it, when its key was sent (monotonic clock, as the
// doors' counted waits), to its first and to its last byte.
struct KeyTime {
  pid_t door;
  uint64_t sentUs;
  double firstMs;
  double wholeMs;
  std::string asked; // the prompt the key answered, and the key
  bool note;         // a note from another node came within the answer
};

struct Results {
  std::mutex lock;
  std::vector<double> latencyMs; // key to the first byte of the answer
  std::vector<double> wholeMs;   // key to the last byte of the answer (the output then rests)
  std::vector<KeyTime> answers;  // the whole answers, with their doors
  std::vector<std::string> cutOffWhy;
  double cpu = 0;
  int thinkMs = 0;               // the callers' reading time before a key (0: none)
  std::atomic<bool> stop{false}; // the run is over: no more samples, sessions leave
  std::atomic<int> sessions{0};
  std::atomic<int> turnedAway{0};
  std::atomic<int> cutOff{0};
  std::atomic<int> maintenances{0};
  std::atomic<int> maintenanceFailures{0};
  std::atomic<size_t> timedKeys{0}; // keys timed while the run lasted
  std::atomic<size_t> keysSent{0};  // every key the callers typed, the leaving included
  std::atomic<size_t> notes{0};     // notes from other nodes shown to the callers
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

// The notes from other nodes in a session's output (each opens with line 7).
size_t notesIn(const std::string &out) {
  size_t n = 0;
  for (size_t at = out.find("[line 7]"); at != std::string::npos; at = out.find("[line 7]", at + 1))
    ++n;
  return n;
}

// One caller's session: in, a scripted round of the main menu, out. `counts`: where the door
// writes what it counted.
void playSession(const GameDir &dir, int player, int node, Results &results,
                 const std::string &counts) {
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
  setup.env = {{gp::kWorkCountsVariable, counts}};
  Door door(dir, setup);
  if (!door.started())
    return;

  std::vector<double> samples;
  std::vector<double> wholeSamples;
  std::vector<KeyTime> answers;
  std::string lastKey;        // the last key sent
  std::string promptAnswered; // what the script took the screen to ask
  std::string promptOfKey;    // ... when the last key was sent, with the key
  bool waiting = false;       // a key was sent and nothing has come back yet
  bool answering = false;     // its answer is coming: the whole answer is timed when output rests
  bool measured = false;      // the key was sent while the run lasted
  Clock::time_point sentAt = Clock::now();
  Clock::time_point answerEnd = sentAt;
  double firstMs = 0;
  size_t sizeAtSend = 0;
  size_t keysSent = 0;
  auto endAnswer = [&] {
    if (answering && measured) {
      const double ms = std::chrono::duration<double, std::milli>(answerEnd - sentAt).count();
      wholeSamples.push_back(ms);
      const bool note = door.output().find("[line 7]", sizeAtSend) != std::string::npos;
      answers.push_back({door.pid(), monotonicUs(sentAt), firstMs, ms, promptOfKey, note});
    }
    answering = false;
  };
  // A caller reads the screen before the next key: GP_LOAD_THINK_MS on average (0: none).
  std::mt19937 thinking(static_cast<uint32_t>(node));
  const int think = results.thinkMs;
  // Only the answers to keys the script knows are timed: a guessed key the prompt ignores would
  // otherwise count the time to whatever the door shows next (a note from another node) as the
  // answer.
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
    promptOfKey = promptAnswered + " " +
                  (key == kEnter ? std::string("Enter") : std::string(key.substr(0, 1)));
    promptAnswered = "?";
    sizeAtSend = door.output().size();
    sentAt = Clock::now();
    waiting = timed;
    measured = !results.stop;
    ++keysSent;
    door.send(key);
  };

  // The round: lists, status, news, who is online, food, bank, mail, a street fight.
  static const std::vector<std::string> kRound = {"l", "y", "n", "w", "f", "b", "m", "s"};
  size_t next = 0;
  int fightKeys = -1; // 0 on the way into the street fights, 1 after the fight
  double cpu = 0;
  const auto start = Clock::now();
  const std::chrono::seconds sessionLimit{envInt("GP_LOAD_SESSION_LIMIT", 300)};
  auto lastOutput = start;
  size_t lastSize = 0;
  size_t mark = 0;
  bool quitting = false;
  bool ate = false;
  unsigned fallbacks = 0;
  size_t moreMark = 0; // where to look for the next "More" prompt of a long list
  // The prompts the script knows, each with what the caller does there. A login held by a
  // running maintenance asks for no key: it is counted.
  // Once the run is over, the caller leaves at the next menu instead of playing the round out.
  auto streetMenu = [&] {
    fightKeys = -1;
    if (next < kRound.size() && !results.stop) {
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
    promptAnswered = t;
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
        firstMs = ms;
        if (measured) {
          samples.push_back(ms);
          ++results.timedKeys;
        }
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
    if (Clock::now() - start > sessionLimit) {
      ++results.cutOff;
      const size_t notes = notesIn(out);
      std::ostringstream why;
      why << "node " << node << ": " << keysSent << " keys in " << sessionLimit.count() << " s, "
          << next << " of the round's " << kRound.size() << " choices made, " << notes
          << " notes from other nodes shown, the last key " << (lastKey.empty() ? 0 : lastKey[0]);
      std::lock_guard<std::mutex> hold(results.lock);
      results.cutOffWhy.push_back(why.str());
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
        promptAnswered = "More";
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
  results.notes += notesIn(door.output());
  results.keysSent += keysSent;
  door.hangUp();
  door.waitExit(milliseconds{10000});
  ++results.sessions;
  std::lock_guard<std::mutex> hold(results.lock);
  results.latencyMs.insert(results.latencyMs.end(), samples.begin(), samples.end());
  results.wholeMs.insert(results.wholeMs.end(), wholeSamples.begin(), wholeSamples.end());
  results.answers.insert(results.answers.end(), answers.begin(), answers.end());
  results.cpu += cpu;
}

// The counts the doors of one phase wrote at their ends: summed (the worst of the "worst" ones),
// and each door's waits for the score-file lock and the maintenance.
struct Counted {
  int processes = 0;
  std::map<std::string, uint64_t> sums;
  std::map<pid_t, std::vector<gp::CountedWait>> waits;
  bool has(const std::string &name) const { return sums.count(name) != 0; }
  double get(const std::string &name) const {
    const auto it = sums.find(name);
    return it == sums.end() ? 0.0 : static_cast<double>(it->second);
  }
};

Counted readCounts(const std::string &dir) {
  Counted c;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".counts")
      continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().stem().c_str()));
    if (c.processes++ == 0) {
      for (const char *kind : {"S", "M", "U", "L", "F"}) {
        for (const char *what : {"_count", "_us", "_worst_us"})
          c.sums[std::string("wait_") + kind + what] = 0;
      }
    }
    std::ifstream in(entry.path());
    std::string name;
    while (in >> name) {
      if (name == "wait") {
        gp::CountedWait w{};
        in >> w.what >> w.beganUs >> w.us;
        c.waits[pid].push_back(w);
        const std::string kind = std::string("wait_") + w.what;
        ++c.sums[kind + "_count"];
        c.sums[kind + "_us"] += w.us;
        c.sums[kind + "_worst_us"] = std::max(c.sums[kind + "_worst_us"], w.us);
        continue;
      }
      uint64_t value = 0;
      in >> value;
      uint64_t &sum = c.sums[name];
      sum = name.find("worst") != std::string::npos ? std::max(sum, value) : sum + value;
    }
  }
  return c;
}

// A bare process echoing each byte back on a socket pair (the doors' callers are connected the
// same way), timed at the callers' pace by threads of the bench: the floor under the same load.
class EchoFloor {
public:
  EchoFloor(int pairs, int thinkMs) {
    for (int i = 0; i < pairs; ++i) {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        continue;
      const pid_t pid = fork();
      if (pid == 0) {
        ::close(sv[0]);
        char byte;
        while (::read(sv[1], &byte, 1) == 1 && ::write(sv[1], &byte, 1) == 1) {
        }
        _exit(0);
      }
      ::close(sv[1]);
      if (pid < 0) {
        ::close(sv[0]);
        continue;
      }
      children_.push_back({pid, sv[0]});
      threads_.emplace_back([this, fd = sv[0], thinkMs, i] {
        std::mt19937 pace(static_cast<uint32_t>(7919 + i));
        while (!stop_) {
          const int ms =
              thinkMs > 0 ? std::uniform_int_distribution<int>(thinkMs / 2, thinkMs * 3 / 2)(pace)
                          : 10;
          std::this_thread::sleep_for(milliseconds{ms});
          char byte = 'x';
          const auto sent = Clock::now();
          if (::write(fd, &byte, 1) != 1 || ::read(fd, &byte, 1) != 1)
            break;
          const double took =
              std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
          std::lock_guard<std::mutex> hold(lock_);
          if (into_)
            into_->push_back(took);
        }
      });
    }
  }
  ~EchoFloor() {
    stop_ = true;
    for (auto &t : threads_)
      t.join();
    // Each child also holds the other pairs' ends it inherited: ended, not waited for EOF.
    for (const auto &[pid, fd] : children_) {
      ::close(fd);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Where the samples go from now on (none: nowhere).
  void sampleInto(std::vector<double> *into) {
    std::lock_guard<std::mutex> hold(lock_);
    into_ = into;
  }

private:
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<double> *into_ = nullptr;
  std::vector<std::pair<pid_t, int>> children_;
  std::vector<std::thread> threads_;
};

double percentile(std::vector<double> v, int percent) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(percent) / 100)];
}

// Where the slowest answers (the whole answers at or above the run's p99) spent their time: the
// parts of them their door waited for the score-file lock and for a running maintenance.
struct TailShares {
  size_t keys = 0;
  double wholeMs = 0;     // their time, summed
  double scoreLockMs = 0; // of it, waiting for the score-file lock
  double maintenanceMs = 0;
  double otherLocksMs = 0; // user records' and other files' locks
  double snapshotMs = 0;   // the door's own snapshot written and flushed to disk
  size_t withScoreLock = 0, withMaintenance = 0; // answers that waited for each
  size_t withNote = 0; // answers a note from another node came into (and lengthened)
  std::map<std::string, size_t> byKey; // the prompts and keys they answered
};

TailShares tailShares(const std::vector<KeyTime> &answers, double p99, const Counted &counted) {
  TailShares t;
  for (const KeyTime &k : answers) {
    if (k.wholeMs < p99)
      continue;
    ++t.keys;
    t.wholeMs += k.wholeMs;
    t.withNote += k.note;
    ++t.byKey[k.asked];
    const auto waits = counted.waits.find(k.door);
    if (waits == counted.waits.end())
      continue;
    const double from = static_cast<double>(k.sentUs);
    const double to = from + k.wholeMs * 1000;
    double lock = 0, maint = 0, other = 0, snapshot = 0;
    for (const gp::CountedWait &w : waits->second) {
      if (w.what == 'H')
        continue; // the door's own hold of the score-file lock: no wait
      const double overlap = std::min(to, static_cast<double>(w.beganUs + w.us)) -
                             std::max(from, static_cast<double>(w.beganUs));
      if (overlap > 0)
        (w.what == 'S'   ? lock
         : w.what == 'M' ? maint
         : w.what == 'F' ? snapshot
                         : other) += overlap / 1000;
    }
    t.snapshotMs += snapshot;
    t.otherLocksMs += other;
    t.scoreLockMs += lock;
    t.maintenanceMs += maint;
    t.withScoreLock += lock > 0;
    t.withMaintenance += maint > 0;
  }
  return t;
}

struct Figures {
  size_t keys = 0;
  double median = 0, p99 = 0, worst = 0;                // to the answer's first byte
  double wholeMedian = 0, wholeP99 = 0, wholeWorst = 0; // to its last byte
  double cpuPerNode = 0;                                // percent of one core
  double wall = 0; // seconds from the first caller to the last session's end
  int sessions = 0, turnedAway = 0, cutOff = 0, maintenances = 0, maintenanceFailures = 0;
  size_t keysSent = 0, notes = 0;
  int died = 0; // players the maintenance removed because they had died
  std::vector<int> maintWaitMs, maintHeldMs; // per run: waited for the nodes, held the files
  std::vector<double> echoMs;                // the echo floor meanwhile
  Counted nodeCounts, maintenanceCounts;
  TailShares tail;
  std::vector<std::string> cutOffWhy;
  std::vector<std::string> faults;
};

// `games` games side by side, each with `nodes` callers and its maintenance, for `duration` and
// then until `minKeys` answers were timed (at most three times as long); the doors' counts go
// under countsDir.
Figures run(int games, int nodes, int think, std::chrono::seconds duration, milliseconds maintEvery,
            size_t minKeys, const std::string &countsDir, EchoFloor &echo) {
  std::vector<std::unique_ptr<GameDir>> dirs;
  for (int g = 0; g < games; ++g) {
    dirs.push_back(std::make_unique<GameDir>());
    writeGame(*dirs.back(), nodes);
  }
  const std::string nodeCounts = countsDir + "/nodes";
  const std::string maintenanceCounts = countsDir + "/maintenance";
  std::filesystem::create_directories(nodeCounts);
  std::filesystem::create_directories(maintenanceCounts);
  Figures f;
  Results results;
  results.thinkMs = think;
  echo.sampleInto(&f.echoMs);
  std::vector<std::thread> maintenance;
  for (int g = 0; g < games; ++g) {
    maintenance.emplace_back([&, g] {
      while (!results.stop) {
        const auto until = Clock::now() + maintEvery;
        while (!results.stop && Clock::now() < until)
          std::this_thread::sleep_for(milliseconds{50});
        if (results.stop)
          break;
        DoorSpec setup;
        setup.args = {"-MM"};
        setup.env = {{gp::kWorkCountsVariable, maintenanceCounts}};
        Door door(*dirs[static_cast<size_t>(g)], setup);
        if (door.waitExit(std::chrono::seconds(120)) == 10)
          ++results.maintenances;
        else
          ++results.maintenanceFailures;
      }
    });
  }
  const auto start = Clock::now();
  std::vector<std::thread> callers;
  for (int g = 0; g < games; ++g) {
    for (int n = 0; n < nodes; ++n) {
      callers.emplace_back([&, g, n] {
        while (!results.stop)
          playSession(*dirs[static_cast<size_t>(g)], n, n + 1, results, nodeCounts);
      });
    }
  }
  std::this_thread::sleep_for(duration);
  while (results.timedKeys < minKeys && Clock::now() - start < 3 * duration)
    std::this_thread::sleep_for(milliseconds{500});
  results.stop = true;
  echo.sampleInto(nullptr);
  for (auto &t : callers)
    t.join();
  for (auto &t : maintenance)
    t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();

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
  // Processor time the doors counted themselves; the script's own reading of it otherwise.
  f.wall = wall;
  f.cpuPerNode = 100.0 * results.cpu / wall / (nodes * games);
  f.sessions = results.sessions;
  f.turnedAway = results.turnedAway;
  f.cutOff = results.cutOff;
  f.cutOffWhy = results.cutOffWhy;
  f.maintenances = results.maintenances;
  f.maintenanceFailures = results.maintenanceFailures;
  f.keysSent = results.keysSent;
  f.notes = results.notes;
  f.nodeCounts = readCounts(nodeCounts);
  f.maintenanceCounts = readCounts(maintenanceCounts);
  f.tail = tailShares(results.answers, f.wholeP99, f.nodeCounts);
  if (f.nodeCounts.has("cpu_us"))
    f.cpuPerNode = 100.0 * f.nodeCounts.get("cpu_us") / 1e6 / wall / (nodes * games);

  for (const auto &game : dirs) {
    const GameDir &dir = *game;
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
    f.died += static_cast<int>(died.size());
    const size_t faultsBefore = f.faults.size();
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
    if (f.faults.size() != faultsBefore) {
      // The game directory is kept for a look at what happened (its log above all).
      const std::string kept = std::filesystem::temp_directory_path().string() + "/gp3077-load-" +
                               std::to_string(::getpid()) + "-" + std::to_string(nodes);
      std::error_code ec;
      std::filesystem::copy(dir.path(), kept, std::filesystem::copy_options::recursive, ec);
      if (!ec)
        f.faults.push_back("the game directory is kept in " + kept);
    }
  }
  return f;
}

void print(const char *label, const Figures &f) {
  std::printf("%-10s %7zu %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f %9d %7d %6d\n", label, f.keys,
              f.median, f.p99, f.worst, f.wholeMedian, f.wholeP99, f.wholeWorst, f.cpuPerNode,
              f.sessions, f.maintenances, f.turnedAway);
}

// The work per key the doors counted, the lone caller's beside the busy game's.
void printWork(const Figures &alone, const Figures &busy, const std::string &label, int nodes) {
  struct Row {
    const char *name; // in the doors' counts
    const char *what;
    double scale; // shown per key times this
    bool worst;   // the worst of one wait or hold, not per key
  };
  static const Row kRows[] = {
      {"syscalls", "system calls", 1, false},
      {"opens", "  opens", 1, false},
      {"closes", "  closes", 1, false},
      {"fcntls", "  fcntl (locks)", 1, false},
      {"sleeps", "  sleeps (waits that poll)", 1, false},
      {"polls", "  polls", 1, false},
      {"yields", "  time slices given up", 1, false},
      {"directory_reads", "  directory reads", 1, false},
      {"reads", "  reads", 1, false},
      {"writes", "  writes", 1, false},
      {"stats", "  stats", 1, false},
      {"name_changes", "  names made or removed", 1, false},
      {"syncs", "  syncs", 1, false},
      {"bytes_read", "bytes read (KiB)", 1.0 / 1024, false},
      {"waits_for_events", "sleeps in the kernel (wake-ups)", 1, false},
      {"preempted", "preempted", 1, false},
      {"cpu_us", "CPU (ms)", 0.001, false},
      {"flag_lookups_exact", "flag look-ups: the name as given", 1, false},
      {"flag_lookups_remembered", "  from the names last read", 1, false},
      {"flag_lookups_spelled", "  spelling by spelling", 1, false},
      {"flag_directory_readings", "  by reading the directory", 1, false},
      {"score_locks", "score-file locks taken", 1, false},
      {"score_lock_held_us", "  held (ms)", 0.001, false},
      {"score_lock_worst_held_us", "  worst hold (ms)", 0.001, true},
      {"wait_S_count", "waits for the score-file lock", 1, false},
      {"wait_S_us", "  waited (ms)", 0.001, false},
      {"wait_S_worst_us", "  worst wait (ms)", 0.001, true},
      {"wait_M_count", "waits for the maintenance", 1, false},
      {"wait_M_us", "  waited (ms)", 0.001, false},
      {"wait_M_worst_us", "  worst wait (ms)", 0.001, true},
      {"wait_U_count", "waits for a user record's lock", 1, false},
      {"wait_U_us", "  waited (ms)", 0.001, false},
      {"wait_U_worst_us", "  worst wait (ms)", 0.001, true},
      {"wait_L_count", "waits for other files' locks", 1, false},
      {"wait_L_us", "  waited (ms)", 0.001, false},
      {"wait_L_worst_us", "  worst wait (ms)", 0.001, true},
      {"wait_F_count", "snapshots written (flushed to disk)", 1, false},
      {"wait_F_us", "  took (ms)", 0.001, false},
      {"wait_F_worst_us", "  worst (ms)", 0.001, true},
  };
  const double aloneKeys = static_cast<double>(std::max<size_t>(1, alone.keysSent));
  const double busyKeys = static_cast<double>(std::max<size_t>(1, busy.keysSent));
  std::printf("work per key typed (counted by the doors; %zu and %zu keys, %d and %d sessions; "
              "the worst rows are one wait or hold):\n",
              alone.keysSent, busy.keysSent, alone.nodeCounts.processes, busy.nodeCounts.processes);
  std::printf("  %-34s %12s %12s %8s\n", "", "1 node", label.c_str(), "ratio");
  for (const Row &row : kRows) {
    if (!alone.nodeCounts.has(row.name) && !busy.nodeCounts.has(row.name))
      continue;
    const double a = alone.nodeCounts.get(row.name) * row.scale / (row.worst ? 1 : aloneKeys);
    const double b = busy.nodeCounts.get(row.name) * row.scale / (row.worst ? 1 : busyKeys);
    std::printf("  %-34s %12.2f %12.2f %8.2f\n", row.what, a, b, a > 0 ? b / a : 0.0);
  }
  if (!busy.nodeCounts.has("syscalls"))
    std::printf("  (no system calls counted: the kernel's tracepoints are not open to this "
                "process)\n");
  // The maintenance: per run.
  for (const Figures *f : {&alone, &busy}) {
    const double runs = std::max(1, f->maintenanceCounts.processes);
    std::printf("%s: per maintenance run: %.0f system calls, %.0f names made or removed, %.0f "
                "opens, %.1f ms CPU, %.0f readings of the flag directory\n",
                f == &alone ? "1 node" : label.c_str(), f->maintenanceCounts.get("syscalls") / runs,
                f->maintenanceCounts.get("name_changes") / runs,
                f->maintenanceCounts.get("opens") / runs,
                f->maintenanceCounts.get("cpu_us") / 1000 / runs,
                f->maintenanceCounts.get("flag_directory_readings") / runs);
  }
  // Where the slowest answers waited.
  const TailShares &t = busy.tail;
  if (t.keys > 0) {
    std::printf("%s: the %zu slowest answers (whole answer >= p99 %.1f ms): %.0f %% of their "
                "time waiting for the score-file lock (%zu of them waited), %.0f %% waiting for "
                "the maintenance (%zu), %.0f %% waiting for other locks, %.0f %% writing its "
                "own snapshot to disk, %.0f %% elsewhere\n",
                label.c_str(), t.keys, busy.wholeP99, 100 * t.scoreLockMs / t.wholeMs,
                t.withScoreLock, 100 * t.maintenanceMs / t.wholeMs, t.withMaintenance,
                100 * t.otherLocksMs / t.wholeMs, 100 * t.snapshotMs / t.wholeMs,
                100 *
                    (t.wholeMs - t.scoreLockMs - t.maintenanceMs - t.otherLocksMs - t.snapshotMs) /
                    t.wholeMs);
    std::printf("  %zu of them had a note from another node come in; the prompts and keys they "
                "answered:",
                t.withNote);
    for (const auto &[asked, n] : t.byKey)
      std::printf(" [%s] %zu", asked.c_str(), n);
    std::printf("\n");
  }
  // How much of the score-file lock's holds went to writing the snapshot to disk.
  for (const Figures *f : {&alone, &busy}) {
    double held = 0, snapshots = 0;
    for (const auto &[pid, waits] : f->nodeCounts.waits) {
      for (const gp::CountedWait &h : waits) {
        if (h.what != 'H')
          continue;
        held += static_cast<double>(h.us);
        for (const gp::CountedWait &w : waits) {
          if (w.what == 'F' && w.beganUs >= h.beganUs && w.beganUs < h.beganUs + h.us)
            snapshots +=
                static_cast<double>(std::min(w.beganUs + w.us, h.beganUs + h.us) - w.beganUs);
        }
      }
    }
    if (held > 0)
      std::printf("%s: %.0f %% of the score-file lock's holds went to writing the snapshot to "
                  "disk\n",
                  f == &alone ? "1 node" : label.c_str(), 100 * snapshots / held);
  }
  std::printf("notes from other nodes shown per key typed: %.2f alone, %.2f at %d nodes\n",
              static_cast<double>(alone.notes) / aloneKeys,
              static_cast<double>(busy.notes) / busyKeys, nodes);
}

} // namespace
} // namespace gp::e2e

int main() {
  using namespace gp::e2e;
  ::signal(SIGPIPE, SIG_IGN);
  const int nodes = envInt("GP_LOAD_NODES", 32);
  const int seconds = envInt("GP_LOAD_SECONDS", 60);
  const int loneSeconds = envInt("GP_LOAD_LONE_SECONDS", std::max(5, seconds / 3));
  const int loneGames = envInt("GP_LOAD_LONE_GAMES", 1);
  const size_t loneKeys = static_cast<size_t>(envInt("GP_LOAD_LONE_KEYS", 400, 0));
  const int think = envInt("GP_LOAD_THINK_MS", 0, 0);
  const int loneThink = envInt("GP_LOAD_LONE_THINK_MS", std::min(think, 100), 0);
  const milliseconds maintEvery{envInt("GP_LOAD_MAINT_MS", 3000)};
  std::printf("load: %d nodes for %d s, the maintenance forced every %lld ms; one caller alone "
              "in each of %d games for %d s (until %zu keys); reading time before a key %d ms "
              "(alone %d ms)\n",
              nodes, seconds, static_cast<long long>(maintEvery.count()), loneGames, loneSeconds,
              loneKeys, think, loneThink);
  std::fflush(stdout);
  const std::string counts = std::filesystem::temp_directory_path().string() +
                             "/gp3077-load-counts-" + std::to_string(::getpid());
  EchoFloor echo(8, think);
  const Figures alone = run(loneGames, 1, loneThink, std::chrono::seconds(loneSeconds), maintEvery,
                            loneKeys, counts + "/lone", echo);
  const Figures busy =
      run(1, nodes, think, std::chrono::seconds(seconds), maintEvery, 0, counts + "/busy", echo);
  std::error_code ec;
  std::filesystem::remove_all(counts, ec);
  std::printf("%-10s %7s %29s %29s\n", "", "", "first byte of the answer", "the whole answer");
  std::printf("%-10s %7s %9s %9s %9s %9s %9s %9s %9s %9s %7s %6s\n", "", "keys", "median", "p99",
              "worst", "median", "p99", "worst", "CPU/node", "sessions", "-MM", "held");
  std::printf("%-10s %7s %9s %9s %9s %9s %9s %9s %9s\n", "", "", "ms", "ms", "ms", "ms", "ms", "ms",
              "% core");
  print("1 node", alone);
  const std::string label = std::to_string(nodes) + " nodes";
  print(label.c_str(), busy);
  std::printf("(%.0f s alone, %.0f s at %d nodes, the sessions' leaving included)\n", alone.wall,
              busy.wall, nodes);
  std::printf("p99 at %d nodes / p99 alone: first byte %.2f, whole answer %.2f\n", nodes,
              alone.p99 > 0 ? busy.p99 / alone.p99 : 0.0,
              alone.wholeP99 > 0 ? busy.wholeP99 / alone.wholeP99 : 0.0);
  for (const Figures *f : {&alone, &busy}) {
    std::printf("%s: a bare process echoing a key: median %.3f ms, p99 %.3f ms (%zu keys); "
                "the door's p99 whole answer is %.1f times the echo's p99\n",
                f == &alone ? "1 node" : label.c_str(), percentile(f->echoMs, 50),
                percentile(f->echoMs, 99), f->echoMs.size(),
                percentile(f->echoMs, 99) > 0 ? f->wholeP99 / percentile(f->echoMs, 99) : 0.0);
  }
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
  printWork(alone, busy, label, nodes);
  int faults = 0;
  for (const Figures *f : {&alone, &busy}) {
    if (f->cutOff) {
      std::printf("%s: sessions cut off: %d of %d\n", f == &alone ? "1 node" : label.c_str(),
                  f->cutOff, f->sessions);
      for (size_t i = 0; i < f->cutOffWhy.size() && i < 5; ++i)
        std::printf("  %s\n", f->cutOffWhy[i].c_str());
    }
    if (f->died)
      std::printf("players who died and were removed by the maintenance: %d\n", f->died);
    if (f->maintenanceFailures)
      std::printf("maintenance runs that failed: %d\n", f->maintenanceFailures);
    for (const std::string &fault : f->faults) {
      std::printf("FAULT: %s\n", fault.c_str());
      ++faults;
    }
  }
  return faults ? 1 : 0;
}
