// The score bulletins for the BBS's bulletin menus: the whole score list as an ANSI file and as a
// plain-text file (CR LF line ends), rewritten whenever a player leaves. Each is written under a
// temporary name in its own directory and renamed into place, so that a BBS showing the bulletin
// at that moment sees the old one or the new one, never half of one.
#pragma once

#include <string>

namespace gp {

struct DoorContext;

// The contents of both bulletins for the score file as it is now (headers only when GP3077.SCR
// cannot be opened).
struct ScoreBulletins {
  std::string ansi;
  std::string ascii;
  std::string html; // a web page of the ANSI bulletin (only when HtmlScores is set)
};
ScoreBulletins makeScoreBulletins(DoorContext &ctx);

// Writes both bulletins to the configured AnsiScores and AsciiScores paths (relative to the game
// directory unless absolute), and the HTML page to HtmlScores when that is set. False when any
// could not be written; a bulletin that could not be written keeps its old contents.
bool writeScoreBulletins(DoorContext &ctx);

} // namespace gp
