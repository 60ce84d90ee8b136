// The game's settings from the configuration file (GP3077.CFG), with their defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_names.h"

namespace gp {

struct Settings {
  // Chance in percent of being arrested at a deed (1..90).
  int bustedChanceBank = 33;
  int bustedChanceFood = 33;
  int bustedChanceRape = 33;
  int bustedChanceBeggar = 20;
  int bustedChanceCar = 33;
  int bustedChanceSchool = 33;
  int bustedChanceWindow = 20;
  int bustedChancePoison = 25;
  int bustedChanceBomb = 25;
  // Chance in percent that a deed succeeds (1..100).
  int successChanceBank = 50;
  int successChanceFood = 50;
  int successChanceRape = 50;
  int successChanceBeggar = 50;
  int successChanceCar = 65;
  int successChanceSchool = 50;
  int successChanceWindow = 95;
  int successChancePoison = 33;
  int successChanceBomb = 33;

  int fightsPerDay = 20;    // 0..800
  int deleteAfter = 15;     // days, 5..800
  int bankInterest = 5;     // percent, 0..100
  int checkFlagsEvery = 2;  // seconds, 1..60
  int pollingValue = 1500;  // 0..2000

  bool singleNodeOnly = false;
  bool noMultitasker = false;

  // Directory of the inter-node flag files; empty means the game directory. A Linux path,
  // absolute or relative to the game directory (a DOS-form value is converted when read).
  std::string flagDirectory;
  std::string maintExec;  // command run by the daily maintenance, up to 79 characters
  std::string ansiScores{kAnsiScoresName};
  std::string asciiScores{kAsciiScoresName};
  bool noScoreFiles = false;
  // The HTML score bulletin for a web site; empty: none is written.
  std::string htmlScores;

  // The sysop's log (a path like the others) and how many days of it the daily maintenance
  // keeps (0: all); NoLogFile turns the log off.
  std::string logFile{kLogFileName};
  int logDays = 30;  // 0..3650
  bool noLogFile = false;

  bool interBbs = false;
  int interBbsGameNumber = 0;
  bool interBbsOperator = false;
};

}  // namespace gp
