// The ten-best list on the way in: the start-up shows it after the intro, before the login.
#include "common/line_numbers.h"
#include "game/lists/ten_best.h"
#include "game/session/startup.h"
#include "tests/lists/lists_fixture.h"

namespace gp::testing {
namespace {

int startDoor(const std::string &gameDir, DoorContext &context, ScriptedKit *&kit,
              std::string_view keys) {
  StartupEnvironment env;
  env.gameDirectory = gameDir;
  env.seed = 1;
  env.makeKit = [&kit, keys](DoorContext &, const std::string &) {
    auto made = std::make_unique<ScriptedKit>();
    made->queueKeys(keys);
    kit = made.get();
    return std::unique_ptr<Kit>(std::move(made));
  };
  return runDoor(context, {}, env);
}

TEST_F(ListsTest, StartUpShowsTheTenBestAfterTheIntroAndWaitsForEnter) {
  TenBestEntry entry;
  entry.name.set("`%Legend");
  entry.points = 4242424;
  std::array<uint8_t, TenBestEntry::kSize> bytes{};
  entry.encode(bytes);
  writeFile(dir.file("GPBEST.TEN"), std::string(bytes.begin(), bytes.end()));

  DoorContext door;
  ScriptedKit *doorKit = nullptr;
  // Expert mode skips the intro screen; Enter leaves the list. Whatever follows runs out of keys.
  startDoor(dir.path(), door, doorKit, "x\r");
  ASSERT_NE(doorKit, nullptr);
  const std::string &text = doorKit->text();
  const size_t afterIntro = text.find(line(kLineLoadingMenus));
  const size_t listed = text.find("1        Legend                    4,242,424\n\r");
  ASSERT_NE(afterIntro, std::string::npos) << text;
  ASSERT_NE(listed, std::string::npos) << text;
  EXPECT_LT(afterIntro, listed);
  EXPECT_NE(text.find(line(kLineRule), listed), std::string::npos);
}

} // namespace
} // namespace gp::testing
