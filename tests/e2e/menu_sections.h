// The 42 menu sections of the menu files, in section-number order: what the tests write as
// fixtures and what they check the installed menu files against.
#pragma once

#include <string>
#include <vector>

namespace gp::e2e {

// Hands out one shared list, built on the first call and kept until the program ends, as a const
// reference that no caller can change. Position carries the meaning, since nothing here stores a
// number beside a name: "@CENTRAL_PARK" is at index 0 and "@ENTRY_2" at index 15, so a name
// inserted or moved shifts all those after it.
inline const std::vector<std::string> &menuSectionNames() {
  // Being static, the vector is filled once and outlives the call, which makes returning a
  // reference to it valid. The strings are data compared letter for letter, with the leading @ and
  // the spelling as they stand.
  static const std::vector<std::string> names = {"@CENTRAL_PARK", "@CENTRAL_PARK_IB",
                                                 "@EVIL_STUFF",   "@BANK",
                                                 "@HEALING",      "@FOOD",
                                                 "@DRUGS",        "@ARMS",
                                                 "@SEX",          "@MAIL",
                                                 "@REST",         "@P_FIG",
                                                 "@C_FIG",        "@S_FIG",
                                                 "@ENTRY_1",      "@ENTRY_2",
                                                 "@ONLINE",       "@NEWZ",
                                                 "@LIST",         "@CONSIOUS",
                                                 "@ATTACK",       "@WIN",
                                                 "@MAINT_RUN",    "@WEAPONS",
                                                 "@COPS",         "@NEW",
                                                 "@NATION",       "@OTHER",
                                                 "@NEW_NAME",     "@NEW_WIN",
                                                 "@NEW_LOOSE",    "@TEN_BEST",
                                                 "@BUSTED",       "@ASS_KICKED",
                                                 "@ASS_KICKED_P", "@ASS_KICKED_O",
                                                 "@COLORS_HELP",  "@CH_DRUG",
                                                 "@LIST_IB_SYS",  "@IBBS_MENU",
                                                 "@HITMEN",       "@TEN_BEST_IBBS"};
  return names;
}

} // namespace gp::e2e
