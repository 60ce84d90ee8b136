// A display over the scripted kit, with counters on the game's hooks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/random.h"
#include "common/settings.h"
#include "kitlayer/display.h"
#include "kitlayer/scripted_kit.h"

namespace gp::testing {

class DisplayTest : public ::testing::Test {
protected:
  DisplayTest() {
    DisplayHooks &hooks = display.hooks();
    hooks.keyWaitEvent = [this] { ++streetEvents; };
    hooks.checkNotices = [this] { noticeTimes.push_back(kit.now()); };
    hooks.isBusy = [this] { return busy; };
    hooks.showLine = [this](int n, int before, int after) {
      linesShown.emplace_back(n, before, after);
      kit.kitDisplay("<" + std::to_string(n) + ">");
    };
  }

  // Number of times text occurs in the plain transcript.
  int occurrences(std::string_view text) const {
    int count = 0;
    for (size_t at = kit.text().find(text); at != std::string::npos;
         at = kit.text().find(text, at + 1))
      ++count;
    return count;
  }

  ScriptedKit kit;
  Settings settings;
  Random random{1};
  Display display{kit, settings, random, kit.clock()};

  int streetEvents = 0;
  std::vector<int64_t> noticeTimes;
  bool busy = false;
  std::vector<std::tuple<int, int, int>> linesShown;
};

} // namespace gp::testing
