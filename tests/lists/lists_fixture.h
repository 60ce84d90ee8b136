// A door context for the tests of the lists: the scripted kit, a scratch game directory holding
// the real line and menu files, and a logged-in player.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/player_store.h"
#include "common/records.h"
#include "game/door/door_context.h"
#include "game/door/texts.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"

namespace gp::testing {

// Gives each list test its own directory on disk and a context that plays scripted keys against
// it. ListsTest builds that context on construction; a test then writes data files through the
// helpers, queues keys, calls a list function and searches the kit's transcript. build() can run
// again for a second context, which shares the directory and the notice callback but has its own
// kit and store.
class ScratchGameDir {
public:
  ScratchGameDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gplists.XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern and returns a pointer into it, so the name
    // is copied to path_ before pattern goes away. On failure path_ stays empty.
    if (char *made = ::mkdtemp(pattern.data()))
      path_ = made;
  }
  ~ScratchGameDir() {
    std::error_code ignored;
    // An empty path means no directory was made. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
  }
  // A copy would own the same path, and the first of the two destroyed would delete the directory
  // under the other.
  ScratchGameDir(const ScratchGameDir &) = delete;
  ScratchGameDir &operator=(const ScratchGameDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
  std::string path_;
};

inline std::string readFile(const std::string &path) {
  // A file that can't be opened reads as an empty string, so a missing file and an empty one look
  // alike here.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string &path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A score entry with the fields the lists show.
inline ScoreRecord scoreEntry(std::string_view name, uint32_t points, int level = 1,
                              uint8_t sex = 0, uint8_t identity = 0, uint8_t status = 0,
                              int16_t online = 0) {
  ScoreRecord r;
  r.name.set(name);
  r.points = points;
  r.level = static_cast<int16_t>(level);
  r.sex = sex;
  r.identity = identity;
  r.status = status;
  r.online = online;
  return r;
}

inline std::string encodeScores(const std::vector<ScoreRecord> &records) {
  std::string bytes;
  for (const ScoreRecord &r : records) {
    std::array<uint8_t, ScoreRecord::kSize> b{};
    r.encode(b);
    bytes.append(reinterpret_cast<const char *>(b.data()), b.size());
  }
  return bytes;
}

class ListsTest : public ::testing::Test {
protected:
  ListsTest() { build(ctx, kit); }

  // Builds a context over the scratch directory (tests may build a second one).
  void build(DoorContext &context, ScriptedKit *&kitOut) {
    // Overwriting is needed because a second build() copies into the same directory, where the
    // files already exist.
    for (const char *name : {"LINES.DAT", "MENUS.DAT"}) {
      std::filesystem::copy_file(std::string(GP_SOURCE_DIR) + "/data/" + name, dir.file(name),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    context.gameDirectory = dir.path();
    auto scripted = std::make_unique<ScriptedKit>();
    // The raw pointer is taken before the move empties scripted. The context owns the kit, so
    // kitOut is valid only as long as the context keeps it.
    kitOut = scripted.get();
    scripted->info().screenLength = 24;
    context.kit = std::move(scripted);
    // Kit, display and texts are made in this order because each step dereferences the one before.
    context.display =
        std::make_unique<Display>(*context.kit, context.settings, context.random, kitOut->clock());
    context.store = std::make_unique<PlayerStore>(context.settings, dir.path());
    context.texts = std::make_unique<Texts>(*context.display, dir.path());
    context.texts->connectDisplay();
    context.texts->buildLineIndex();
    context.texts->buildMenuIndex();
    // The hook keeps the context's address, so the context must stay in place while its display is
    // in use.
    DoorContext *c = &context;
    context.display->hooks().isBusy = [c] { return c->store->busy(); };
    context.display->hooks().checkNotices = [this] {
      // Calling an empty std::function would throw, and most tests leave onNotices unset.
      if (onNotices)
        onNotices();
    };

    PlayerStore &store = *context.store;
    store.setUserNumber(0);
    store.player().name.set("Winner");
    store.setBusy(false);
  }

  void writeScores(const std::vector<ScoreRecord> &records, std::string_view tail = {}) {
    writeFile(dir.file("GP3077.SCR"), encodeScores(records) + std::string(tail));
  }

  // The fallback text matters: an empty string would be found in any transcript, and shows() would
  // pass for an absent line.
  std::string line(int n) { return stripCodes(ctx.texts->lineText(n).value_or("<missing>")); }
  bool shows(std::string_view text) const { return kit->text().find(text) != std::string::npos; }
  int occurrences(std::string_view text) const {
    int count = 0;
    for (size_t at = kit->text().find(text); at != std::string::npos;
         at = kit->text().find(text, at + 1))
      ++count;
    return count;
  }

  // Declared before ctx, so it is destroyed after it, and the directory outlasts the store and
  // texts that use it.
  ScratchGameDir dir;
  DoorContext ctx;
  ScriptedKit *kit = nullptr;
  // Runs inside every watchful key wait (where the notice check of other nodes runs).
  std::function<void()> onNotices;
};

} // namespace gp::testing
