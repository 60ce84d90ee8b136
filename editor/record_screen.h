// The player editor's screens: one player record with the keys that change each field, the
// level table, and the lists of identities, weapons, drugs, hotels and diseases to choose from.
#pragma once

#include <string_view>

#include "common/records.h"
#include "kitlayer/kit.h"

namespace gp::editor {

// Text with the game's colour codes (a backquote and one of the fifteen colour characters); any
// other character after a backquote is dropped. Everything else is shown as it is.
void showCoded(Kit &kit, std::string_view text);

// The record as the editor shows it (the screen is not cleared here).
void showRecord(Kit &kit, const UserRecord &record);

// The minimum points of every level, with the note beside levels 1 to 5.
void showLevelTable(Kit &kit);

// The choices of keys 1, 8, F, K and P.
void showIdentityChoices(Kit &kit);
void showWeaponChoices(Kit &kit);
void showDrugChoices(Kit &kit);
void showHotelChoices(Kit &kit);
void showDiseaseChoices(Kit &kit);

} // namespace gp::editor
