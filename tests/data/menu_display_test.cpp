// The installation's menu files read through the game's own text reader: every section is
// indexed and shows on one screen, in each of the four files.

#include <gtest/gtest.h>

#include <string>

#include "common/random.h"
#include "common/settings.h"
#include "game/door/texts.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"

namespace gp {
namespace {

struct Mode {
  bool rip;
  bool clean;
  const char *menuFile;
};

TEST(MenuDisplay, EverySectionIsIndexedAndShowsWithoutAMorePrompt) {
  const Mode modes[] = {{false, false, "MENUS.DAT"},
                        {false, true, "MENUSC.DAT"},
                        {true, false, "MENUS.RIP"},
                        {true, true, "MENUSC.RIP"}};
  for (const auto &mode : modes) {
    SCOPED_TRACE(mode.menuFile);
    ScriptedKit kit;
    Settings settings;
    Random random;
    Display display(kit, settings, random, kit.clock());
    display.setRipMode(mode.rip);
    display.setCleanMode(mode.clean);
    Texts texts(display, std::string(GP_SOURCE_DIR) + "/data");
    texts.buildMenuIndex();
    ASSERT_EQ(texts.menuFileName(), mode.menuFile);
    for (int section = 0; section < kMenuSectionCount; ++section) {
      SCOPED_TRACE(std::string(kMenuSectionNames[section]));
      EXPECT_GT(texts.menuOffset(section), 0) << "not indexed";
      kit.clearOutput();
      EXPECT_EQ(texts.showMenu(section), 0);
      EXPECT_NE(kit.text().find_first_not_of(" \r\n"), std::string::npos) << "shows nothing";
      EXPECT_EQ(kit.text().find("More (Y/n/=)"), std::string::npos) << "needs a More prompt";
    }
  }
}

} // namespace
} // namespace gp
