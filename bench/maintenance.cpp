// The daily maintenance (-MM) and the recovery (-CR, with the score file in reverse order) on a
// game of 30,000 players, each beside one plain copy of the user file (read whole, written whole
// and flushed to disk) measured in the same run; then how long the maintenance holds the files
// (the nodes wait meanwhile) with 0, 32, 128 and 256 players in the game on live nodes.
//
//   maintenance [players]
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/dosfs.h"
#include "common/player_store.h"
#include "common/records.h"
#include "game/door/door_context.h"
#include "game/door/texts.h"
#include "game/mail/mail.h"
#include "game/maintenance/maintenance.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"
#include "league/league_mail.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A game of some age: online players with snapshots, unconscious ones, hotel guests, the dead and
// the idle past DeleteAfter, mail and league mail to purge.
void buildGame(const std::string &dir, int players, bool reverseScores) {
  for (const auto &e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != "LINES.DAT" && name != "MENUS.DAT")
      fs::remove(e.path());
  }
  std::vector<gp::UserRecord> users;
  std::vector<gp::ScoreRecord> scores;
  for (int i = 0; i < players; ++i) {
    gp::UserRecord r;
    r.bbsName.set("Caller " + std::to_string(i));
    r.name.set("`@Player`%" + std::to_string(i));
    r.points = uint32_t((i * 7919u) % 1000000u);
    r.bank = i % 7 == 0 ? 0x90000000u : uint32_t(i) * 100u;
    r.scoreSlot = int16_t(i);
    r.newDays = int16_t(i % 97 == 0 ? 40 : i % 3);
    r.status = uint8_t(i % 53 == 0 ? 2 : i % 11 == 0 ? 1 : 0);
    r.extra1 = uint8_t(i % 3);
    r.hotel = uint8_t(i % 5 == 0 ? 1 : 0);
    r.hotelDays = uint8_t(i % 4);
    users.push_back(r);
    scores.push_back(gp::ScoreRecord::fromPlayer(r, i, false));
  }
  if (reverseScores)
    std::reverse(scores.begin(), scores.end());
  std::vector<uint8_t> bytes(users.size() * gp::UserRecord::kSize);
  for (size_t i = 0; i < users.size(); ++i)
    users[i].encode(std::span<uint8_t, gp::UserRecord::kSize>(
        bytes.data() + i * gp::UserRecord::kSize, gp::UserRecord::kSize));
  writeFile(dir + "/GP3077.USR", bytes);
  bytes.assign(scores.size() * gp::ScoreRecord::kSize, 0);
  for (size_t i = 0; i < scores.size(); ++i)
    scores[i].encode(std::span<uint8_t, gp::ScoreRecord::kSize>(
        bytes.data() + i * gp::ScoreRecord::kSize, gp::ScoreRecord::kSize));
  writeFile(dir + "/GP3077.SCR", bytes);
  // 1 player in 300 online.
  for (int i = 0; i < players; i += 300) {
    std::array<uint8_t, gp::UserRecord::kSize> b{};
    users[size_t(i)].encode(b);
    writeFile(dir + "/" + gp::userFileName(i, "sts"), std::vector<uint8_t>(b.begin(), b.end()));
    writeFile(dir + "/" + gp::userFileName(i, "on"), {});
  }
  // 10,000 letters of 3 lines, a third read and deleted, and 2,000 league letters.
  std::vector<uint8_t> index, text;
  for (int m = 0; m < 10000; ++m) {
    gp::MailEntry e;
    e.recipientBbsName.set("Caller " + std::to_string((m * 13) % players));
    e.lineCount = 3;
    e.start = m * 3;
    e.deleted = int16_t(m % 3 == 0);
    std::array<uint8_t, gp::MailEntry::kSize> b{};
    e.encode(b);
    index.insert(index.end(), b.begin(), b.end());
    for (int l = 0; l < 3; ++l) {
      const gp::MessageLine line = gp::messageLine("line of a letter " + std::to_string(m));
      text.insert(text.end(), line.begin(), line.end());
    }
  }
  writeFile(dir + "/GP3077.MSX", index);
  writeFile(dir + "/GP3077.MSG", text);
  std::vector<uint8_t> league;
  for (int m = 0; m < 2000; ++m) {
    gp::league::LeagueMail mail;
    mail.recipientBbsName.set("Caller " + std::to_string((m * 31) % players));
    mail.handled = uint8_t(m % 4 == 0);
    std::vector<uint8_t> r(gp::league::LeagueMail::kSize);
    mail.encode(r.data());
    league.insert(league.end(), r.begin(), r.end());
  }
  writeFile(dir + "/GPIBBS.MIN", league);
}

struct Node {
  explicit Node(const std::string &dir) {
    auto scripted = std::make_unique<gp::ScriptedKit>();
    kit = scripted.get();
    ctx.kit = std::move(scripted);
    ctx.gameDirectory = dir;
    ctx.display = std::make_unique<gp::Display>(*ctx.kit, ctx.settings, ctx.random, kit->clock());
    ctx.store = std::make_unique<gp::PlayerStore>(ctx.settings, dir);
    ctx.store->setBusy(true);
    ctx.texts = std::make_unique<gp::Texts>(*ctx.display, dir);
    ctx.texts->connectDisplay();
    ctx.texts->buildLineIndex();
  }
  gp::DoorContext ctx;
  gp::ScriptedKit *kit = nullptr;
};

double milliseconds(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One plain copy of the user file: read whole, written whole, flushed.
double plainCopy(const std::string &dir) {
  const auto start = Clock::now();
  const auto bytes = readFile(dir + "/GP3077.USR");
  const int fd = ::open((dir + "/copy.usr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    if (::write(fd, bytes.data(), bytes.size()) < 0)
      std::perror("write");
    ::fsync(fd);
    ::close(fd);
  }
  const double ms = milliseconds(start);
  fs::remove(dir + "/copy.usr");
  return ms;
}

// The files held by the run (from its line in the sysop's log), in milliseconds, with `inGame`
// players in the game: their online flags held as their nodes hold them.
double holdWithPlayersInGame(const std::string &dir, int players, int inGame) {
  buildGame(dir, players, false);
  std::vector<gp::File> nodes;
  for (int k = 0; k < inGame; ++k) {
    const int u = (7 + 97 * k) % players;
    const std::string on = dir + "/" + gp::userFileName(u, "on");
    writeFile(on, {});
    gp::File flag = gp::openFile(on, gp::OpenMode::kRead);
    flag.lockWhole(false);
    nodes.push_back(std::move(flag));
  }
  fs::remove(dir + "/GP3077.LOG");
  {
    Node node(dir);
    node.ctx.log.open(dir + "/GP3077.LOG", "maintenance");
    gp::dailyMaintenance(node.ctx, true);
  }
  const std::vector<uint8_t> bytes = readFile(dir + "/GP3077.LOG");
  const std::string log(bytes.begin(), bytes.end());
  std::smatch held;
  if (!std::regex_search(log, held, std::regex("held the files ([0-9]+) ms")))
    return -1;
  return std::stod(held[1].str());
}

} // namespace

int main(int argc, char **argv) {
  const int players = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30000;
  std::string tmpl = (fs::temp_directory_path() / "gpmaint.XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  for (const char *name : {"LINES.DAT", "MENUS.DAT"})
    fs::copy_file(std::string(GP_SOURCE_DIR) + "/data/" + name, dir + "/" + name);

  constexpr int kRuns = 3;
  double copyBest = 1e30, maintBest = 1e30, recoverBest = 1e30;
  size_t kept = 0;
  for (int run = 0; run < kRuns; ++run) {
    buildGame(dir, players, false);
    copyBest = std::min(copyBest, plainCopy(dir));
    {
      Node node(dir);
      const auto start = Clock::now();
      gp::dailyMaintenance(node.ctx, true);
      maintBest = std::min(maintBest, milliseconds(start));
    }
    kept = fs::file_size(dir + "/GP3077.USR") / gp::UserRecord::kSize;
    buildGame(dir, players, true);
    {
      Node node(dir);
      const auto start = Clock::now();
      gp::recoveryRun(node.ctx);
      recoverBest = std::min(recoverBest, milliseconds(start));
    }
  }
  std::printf("players: %d (kept by the maintenance: %zu), best of %d runs\n", players, kept,
              kRuns);
  std::printf("plain copy of the user file:   %8.1f ms\n", copyBest);
  std::printf("daily maintenance (-MM):       %8.1f ms  ratio %.1f\n", maintBest,
              maintBest / copyBest);
  std::printf("recovery (-CR), reverse order: %8.1f ms  ratio %.1f\n", recoverBest,
              recoverBest / copyBest);
  std::printf("files held by the maintenance, best of %d runs, by players in the game:\n", kRuns);
  double none = 0;
  for (const int inGame : {0, 32, 128, 256}) {
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run)
      best = std::min(best, holdWithPlayersInGame(dir, players, inGame));
    if (inGame == 0)
      none = best;
    std::printf("  %3d in the game: %6.0f ms (%+.0f ms)\n", inGame, best, best - none);
  }
  fs::remove_all(dir);
  return 0;
}
