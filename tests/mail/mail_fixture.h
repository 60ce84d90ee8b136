// A scratch game directory with the real text files and a few players, and door runs ("nodes")
// on it: a DoorContext over the scripted kit, logged in as one player, with the notice check
// wired into its key waits. Several nodes can share one directory.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dosfs.h"
#include "common/player_store.h"
#include "common/records.h"
#include "game/door/door_context.h"
#include "game/door/texts.h"
#include "game/mail/mail.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"

namespace gp::testing {

namespace fs = std::filesystem;

class ScratchDir {
public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "gpmail.XXXXXX").string();
    if (char *made = ::mkdtemp(pattern.data()))
      path_ = made;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty())
      fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
  std::string path_;
};

inline std::string readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeBytes(const std::string &path, std::string_view bytes, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Routes the store's messages to the node's texts, as the door does.
class NodeStoreHooks : public StoreHooks {
public:
  explicit NodeStoreHooks(DoorContext &ctx) : ctx_(ctx) {}
  void maintenanceWait(MaintenanceWait step) override {
    if (step == MaintenanceWait::kBegins)
      ctx_.texts->showLine(4, 2, 0);
    else if (step == MaintenanceWait::kEnds)
      ctx_.texts->showLine(5, 1, 1);
  }
  void hotelStayEnded() override { ctx_.texts->showLine(6, 1, 1); }

private:
  DoorContext &ctx_;
};

// One door run logged in as player userNumber (whose record is read from GP3077.USR).
struct Node {
  Node(const std::string &dir, int userNumber, bool online = true) {
    auto scripted = std::make_unique<ScriptedKit>();
    kit = scripted.get();
    kit->info().screenLength = 24;
    ctx.gameDirectory = dir;
    ctx.kit = std::move(scripted);
    ctx.display = std::make_unique<Display>(*ctx.kit, ctx.settings, ctx.random, kit->clock());
    ctx.storeHooks = std::make_unique<NodeStoreHooks>(ctx);
    ctx.store = std::make_unique<PlayerStore>(ctx.settings, dir, ctx.storeHooks.get());
    ctx.texts = std::make_unique<Texts>(*ctx.display, dir);
    ctx.texts->connectDisplay();
    ctx.display->hooks().isBusy = [this] { return ctx.store->busy(); };
    ctx.random.seed(7);

    PlayerStore &store = *ctx.store;
    std::string users = readBytes(dir + "/GP3077.USR");
    std::array<uint8_t, UserRecord::kSize> bytes{};
    std::memcpy(bytes.data(), users.data() + userNumber * UserRecord::kSize, bytes.size());
    store.player() = UserRecord::decode(bytes);
    store.setUserNumber(userNumber);
    store.setBusy(false);
    if (online) {
      // Made as the door makes it, so that it is held while the node lives.
      store.enterFlagDir();
      store.openShared(userFileName(userNumber, "on"), OpenMode::kAppendUpdate);
      store.enterGameDir();
    }
    installMailHooks(ctx);
  }

  UserRecord &player() { return ctx.store->player(); }
  const std::string &text() const { return kit->text(); }

  DoorContext ctx;
  ScriptedKit *kit = nullptr;
};

struct PlayerSpec {
  std::string name;
  std::string bbsName;
  uint8_t sex = 0;
};

class MailTest : public ::testing::Test {
protected:
  MailTest() {
    for (const char *name : {"LINES.DAT", "MENUS.DAT", "LINES.RIP", "MENUS.RIP"})
      fs::copy_file(fs::path(GP_SOURCE_DIR) / "data" / name, fs::path(dir.path()) / name);
  }

  // Adds a player at the next user number and score slot; returns the user number.
  int addPlayer(const PlayerSpec &setup) {
    const int number = players_++;
    UserRecord r;
    r.name.set(setup.name);
    r.bbsName.set(setup.bbsName);
    r.sex = setup.sex;
    r.scoreSlot = static_cast<int16_t>(number);
    r.level = 2;
    r.sexTurns = 3;
    r.hitPoints = r.maxHitPoints = 50;
    r.daysSinceLaid = 5;
    std::array<uint8_t, UserRecord::kSize> user{};
    r.encode(user);
    writeBytes(dir.file("GP3077.USR"), std::string(user.begin(), user.end()), true);
    std::array<uint8_t, ScoreRecord::kSize> score{};
    ScoreRecord::fromPlayer(r, number, false).encode(score);
    writeBytes(dir.file("GP3077.SCR"), std::string(score.begin(), score.end()), true);
    return number;
  }

  // Marks a player's score entry online, as login does.
  void setOnline(int number, bool online) {
    std::string scores = readBytes(dir.file("GP3077.SCR"));
    scores[number * ScoreRecord::kSize + 39] = online ? 1 : 0;
    writeBytes(dir.file("GP3077.SCR"), scores);
  }

  std::vector<MailEntry> entries() const {
    std::vector<MailEntry> out;
    const std::string bytes = readBytes(dir.file("GP3077.MSX"));
    for (size_t at = 0; at + MailEntry::kSize <= bytes.size(); at += MailEntry::kSize) {
      std::array<uint8_t, MailEntry::kSize> e{};
      std::memcpy(e.data(), bytes.data() + at, e.size());
      out.push_back(MailEntry::decode(e));
    }
    return out;
  }

  std::vector<std::string> textLines() const {
    std::vector<std::string> out;
    const std::string bytes = readBytes(dir.file("GP3077.MSG"));
    for (size_t at = 0; at + kMessageLineSize <= bytes.size(); at += kMessageLineSize)
      out.emplace_back(bytes.c_str() + at);
    return out;
  }

  std::vector<OnlineNote> notes(int number) const {
    std::vector<OnlineNote> out;
    const std::string bytes = readBytes(dir.file(userFileName(number, "omg")));
    for (size_t at = 0; at + OnlineNote::kSize <= bytes.size(); at += OnlineNote::kSize) {
      std::array<uint8_t, OnlineNote::kSize> n{};
      std::memcpy(n.data(), bytes.data() + at, n.size());
      out.push_back(OnlineNote::decode(n));
    }
    return out;
  }

  bool exists(std::string_view name) const { return fs::exists(dir.file(name)); }

  ScratchDir dir;

private:
  int players_ = 0;
};

} // namespace gp::testing
