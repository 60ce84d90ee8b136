// The league import (gpibbs -IBBSI, in this process) of 1,000 and of 10,000 waiting netmail
// messages of mixed types from nine members, beside a plain read of the same message files
// (every file opened and read whole) measured in the same run. Goals: the import grows
// linearly (10,000 cost at most 12 x what 1,000 cost) and stays within 20 x the plain read.
//
//   ibbs_import [messages]     (the larger count; the smaller is a tenth of it)
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/league_records.h"
#include "common/news_record.h"
#include "common/random.h"
#include "common/records.h"
#include "ibbs/gpibbs.h"
#include "league/ibbs_config.h"
#include "league/league_mail.h"
#include "league/league_messages.h"
#include "league/netmail.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace gp::league;

constexpr int kGameNumber = 7;
constexpr int kPeers = 9;
constexpr int kPlayers = 40;
constexpr std::string_view kUs = "21:3077/1";

std::string peerAddress(int p) { return "21:3077/" + std::to_string(p + 2); }

void writeText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

template <typename R> void writeRecords(const std::string &path, const std::vector<R> &records) {
  std::string bytes;
  for (const R &r : records) {
    std::array<uint8_t, R::kSize> b{};
    r.encode(b);
    bytes.append(b.begin(), b.end());
  }
  writeText(path, bytes);
}

// A member's game directory: the league on, nine other members, a user file and a ten-best list.
void buildGame(const std::string &dir) {
  fs::create_directories(dir + "/netmail");
  writeText(dir + "/GP3077.CFG",
            "InterBBS\nInterBBSGameNumber " + std::to_string(kGameNumber) + "\n");
  writeText(dir + "/INTERBBS.CFG", "SystemAddress " + std::string(kUs) +
                                       "\nNetmailDir netmail\nOperatorAddress 21:3077/100\n"
                                       // A night far beyond the daily bounds: all of it is taken.
                                       "MaxMessagesPerNight 4294967295\n"
                                       "MaxAcceptancesPerNight 4294967295\n"
                                       "MaxTenBestScoresPerNight 4294967295\n");
  std::string nodes = "LinkWith " + std::string(kUs) + "\nLinkName Us\n";
  for (int p = 0; p < kPeers; ++p)
    nodes += "LinkWith " + peerAddress(p) + "\nLinkName Member " + std::to_string(p) + "\n";
  writeText(dir + "/GPNODE.LST", nodes);
  std::vector<gp::UserRecord> users(kPlayers);
  for (int i = 0; i < kPlayers; ++i) {
    users[i].bbsName.set("Caller " + std::to_string(i));
    users[i].name.set("Player " + std::to_string(i));
    users[i].points = static_cast<uint32_t>(1000 + 37 * i);
    users[i].level = static_cast<uint8_t>(i % 20);
    users[i].sex = static_cast<uint8_t>(i % 2);
  }
  writeRecords(dir + "/GP3077.USR", users);
  std::vector<gp::TenBestEntry> best(3);
  for (int i = 0; i < 3; ++i) {
    best[i].name.set("Player " + std::to_string(i));
    best[i].points = static_cast<uint32_t>(90000 - 1000 * i);
  }
  writeRecords(dir + "/GPBEST.TEN", best);
}

// Drops `messages` league messages into dir's netmail directory, addressed to us from the nine
// members in turn, cycling through the types a member receives: letters, news, BBS information,
// player lists, ten-best lists, spy requests and their answers, list requests, name changes.
void fillNetmail(const std::string &dir, int messages) {
  // One sender writes for all nine: it takes the sender's address before each message, and the
  // directory changes only under its own hands (no rescans while the directory fills).
  InterBbsConfig config;
  config.netmailDir = dir + "/netmail";
  gp::Random random(1);
  Netmail out(config, random, [] { return std::time_t(1773479107); });

  for (int i = 0; i < messages; ++i) {
    const int p = i % kPeers;
    const std::string from = peerAddress(p);
    config.address = from;
    auto send = [&](std::string_view type, std::span<const uint8_t> payload) {
      config.tag = leagueTag(kGameNumber, type);
      if (out.sendToNode(kUs, payload) != IbbsStatus::kOk)
        std::fprintf(stderr, "cannot write message %d\n", i);
    };
    switch (i % 9) {
    case 0: {
      LeagueMail mail;
      mail.senderName.set("Far " + std::to_string(i));
      mail.senderAddress.set(from);
      mail.recipientAddress.set(kUs);
      mail.recipientName.set("Player " + std::to_string(i % kPlayers));
      mail.recipientBbsName.set("Caller " + std::to_string(i % kPlayers));
      mail.secondGroupLines = 3;
      for (int l = 0; l < 3; ++l)
        mail.lines[l].set("A line of a league letter, number " + std::to_string(l));
      config.tag = leagueTag(kGameNumber, kTypeMail);
      out.sendLeagueMail(mail);
      break;
    }
    case 1: {
      std::array<uint8_t, gp::NewsEntry::kSize> b{};
      gp::NewsEntry::make("News " + std::to_string(i), "Far player", "Member",
                          gp::kNewsLeagueAnnouncement)
          .encode(b);
      send(kTypeNews, b);
      break;
    }
    case 2: {
      BbsInfo info;
      info.address.set(from);
      info.points = static_cast<uint32_t>(i);
      std::array<uint8_t, BbsInfo::kSize> b{};
      info.encode(b);
      send(kTypeBbsInfo, b);
      break;
    }
    case 3: {
      NameList list;
      list.address.set(from);
      for (int k = 0; k < 20; ++k) {
        NameListEntry e;
        e.name.set("Far " + std::to_string(k));
        e.bbsName.set("Far caller " + std::to_string(k));
        e.sex = static_cast<uint8_t>(k % 2);
        list.players.push_back(e);
      }
      send(kTypeNameList, list.encode());
      break;
    }
    case 4: {
      TenBestList best;
      best.count = 3;
      best.address.set(from);
      for (int k = 0; k < 3; ++k) {
        best.entries[k].name.set("Far " + std::to_string(k));
        best.entries[k].points = static_cast<uint32_t>(i * 3 + k);
      }
      std::array<uint8_t, TenBestList::kSize> b{};
      best.encode(b);
      send(kTypeTenBest, b);
      break;
    }
    case 5:
    case 8: {
      LeagueAction action;
      action.action = i % 9 == 5 ? LeagueAction::kSpyRequest : LeagueAction::kNameChange;
      action.newName.set("Renamed " + std::to_string(i));
      action.actorBbsName.set("Far caller " + std::to_string(i % 20));
      action.targetBbsName.set("Caller " + std::to_string(i % kPlayers));
      action.address.set(from);
      std::array<uint8_t, LeagueAction::kSize> b{};
      action.encode(b);
      send(kTypeActions, b);
      break;
    }
    case 6: {
      SpyInfo spy;
      spy.player.name.set("Far " + std::to_string(i % 20));
      spy.player.bbsName.set("Far caller " + std::to_string(i % 20));
      spy.player.level = static_cast<int16_t>(i % 20);
      spy.player.points = static_cast<uint32_t>(i);
      spy.address.set(from);
      std::array<uint8_t, SpyInfo::kSize> b{};
      spy.encode(b);
      send(kTypeSpyInfo, b);
      break;
    }
    case 7: {
      ListRequest request;
      request.address.set(from);
      std::array<uint8_t, ListRequest::kSize> b{};
      request.encode(b);
      send(kTypeListRequest, b);
      break;
    }
    }
  }
}

// The baseline: every message file of the directory opened and read whole.
uint64_t plainRead(const std::string &netmail) {
  uint64_t bytes = 0;
  std::vector<char> buffer;
  for (const auto &e : fs::directory_iterator(netmail)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      buffer.resize(static_cast<size_t>(st.st_size));
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0)
        bytes += static_cast<uint64_t>(got);
    }
    ::close(fd);
  }
  return bytes;
}

// Wall-clock and processor time of one piece of work, in milliseconds. The processor time (this
// process's, user and system) is what the goals are judged on: on a machine shared with other
// work, the wall clock also counts the waits for a processor.
struct Timing {
  double wallMs = 1e30, cpuMs = 1e30;
};

double cpuNowMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Keeps the best (the least disturbed) of several runs of work.
void timeBest(Timing &best, const std::function<void()> &work) {
  const auto wall = Clock::now();
  const double cpu = cpuNowMs();
  work();
  best.cpuMs = std::min(best.cpuMs, cpuNowMs() - cpu);
  best.wallMs =
      std::min(best.wallMs, std::chrono::duration<double, std::milli>(Clock::now() - wall).count());
}

struct Measure {
  Timing import, read;
  size_t left = 0;
};

// Builds the game with `messages` waiting, then takes the best of `runs` imports, each on a
// fresh copy, and the best of `runs` plain reads of the same files.
Measure measure(const std::string &root, int messages, int runs) {
  const std::string master = root + "/master" + std::to_string(messages);
  buildGame(master);
  fillNetmail(master, messages);
  Measure m;
  volatile uint64_t sink = 0;
  for (int r = 0; r < runs; ++r)
    timeBest(m.read, [&] { sink = sink + plainRead(master + "/netmail"); });
  for (int r = 0; r < runs; ++r) {
    // Each run on its own copy; the copies go only after all runs, so that no run starts right
    // after thousands of files were deleted (the file system's inode allocation then slows
    // down for a while, which would be the harness's cost, not the import's).
    const std::string work = root + "/work" + std::to_string(messages) + "-" + std::to_string(r);
    fs::copy(master, work, fs::copy_options::recursive);
    std::ostringstream out, err;
    gp::ibbs::IbbsEnvironment env;
    env.gameDir = work;
    env.out = &out;
    env.err = &err;
    env.pause = [](int) {};
    env.seed = 1;
    int code = 0;
    timeBest(m.import, [&] { code = gp::ibbs::runIbbs({"-IBBSI"}, env); });
    if (code != gp::ibbs::kExitDone || !err.str().empty())
      std::fprintf(stderr, "import ended with %d: %s\n", code, err.str().c_str());
    // What the import leaves: the answers it sent (player lists, spy information).
    m.left = static_cast<size_t>(std::distance(fs::directory_iterator(work + "/netmail"), {}));
  }
  fs::remove_all(master);
  for (int r = 0; r < runs; ++r)
    fs::remove_all(root + "/work" + std::to_string(messages) + "-" + std::to_string(r));
  return m;
}

} // namespace

int main(int argc, char **argv) {
  const int large = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
  const int small = large / 10;
  std::string pattern = (fs::temp_directory_path() / "gpbench.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = pattern;

  const Measure few = measure(root, small, 3);
  const Measure many = measure(root, large, 3);
  const double growth = many.import.cpuMs / few.import.cpuMs;
  const double overRead = many.import.cpuMs / many.read.cpuMs;
  for (const auto &[count, m] : {std::pair{small, few}, std::pair{large, many}})
    std::printf("%6d messages: import %9.2f ms processor (%9.2f ms wall), plain read %8.2f ms "
                "processor (%8.2f ms wall); %zu answers sent\n",
                count, m.import.cpuMs, m.import.wallMs, m.read.cpuMs, m.read.wallMs, m.left);
  std::printf("import of %d vs %d messages: %.1f x (goal <= 12 x)\n", large, small, growth);
  std::printf("import vs plain read of %d messages: %.1f x (goal <= 20 x)\n", large, overRead);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return growth <= 12.0 && overRead <= 20.0 ? 0 : 1;
}
