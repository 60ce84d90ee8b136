// The one loop of every activity menu: the menu's prompt (the full menu or the short prompt by
// display mode, ? for the full menu once more), then the handler its table names for the key,
// until a choice that leaves. A menu is a table: its keys, menu section and title line, and one
// row per key with the handler.
#pragma once

#include <span>
#include <string_view>

#include "common/key_table.h"
#include "game/menus/menus.h"

namespace gp {

struct DoorContext;

// One key of a menu. Every part is optional: act is what the key does (actOn instead, for a
// handler that needs the menu's own State); leaves, asked after it, says whether the menu ends
// there.
template <typename... State> struct MenuChoice {
  char key = 0;
  void (*act)(DoorContext &) = nullptr;
  void (*actOn)(DoorContext &, State &...) = nullptr;
  bool (*leaves)(DoorContext &, State &...) = nullptr;
};

// For MenuChoice::leaves: the key ends the menu.
template <typename... State> bool always(DoorContext &, State &...) { return true; }

// For MenuChoice::act: a function whose result the menu has no use for (a drug hit refused in a
// menu costs nothing, where in a fight it costs no round).
template <auto F> void discardResult(DoorContext &ctx) { F(ctx); }

// A menu. keys: the set as its short prompt lists it ('?' and the line end included); unlisted:
// keys also taken that the prompt does not show; withStatus: the title and the status line head
// the full menu. beforePrompt runs before every prompt, afterChoice after every key that has a
// row of the table and stays in the menu. Keys of the set without a row ('?' once the full menu
// was shown, Enter in the main menus) show the prompt again.
template <typename... State> struct Menu {
  std::string_view keys;
  int section = 0;
  int titleLine = 0;
  bool withStatus = false;
  std::string_view unlisted = {};
  std::span<const MenuChoice<State...>> choices = {};
  void (*beforePrompt)(DoorContext &, State &...) = nullptr;
  void (*afterChoice)(DoorContext &, State &...) = nullptr;
};

template <typename... State>
void runMenu(DoorContext &ctx, const Menu<State...> &menu, State &...state) {
  for (;;) {
    if (menu.beforePrompt)
      menu.beforePrompt(ctx, state...);
    const char key =
        streetMenuKey(ctx, menu.keys, menu.section, menu.titleLine, menu.withStatus, menu.unlisted);
    const MenuChoice<State...> *chosen = rowForKey(menu.choices, key);
    if (!chosen)
      continue;
    if (chosen->act)
      chosen->act(ctx);
    if (chosen->actOn)
      chosen->actOn(ctx, state...);
    if (chosen->leaves && chosen->leaves(ctx, state...))
      return;
    if (menu.afterChoice)
      menu.afterChoice(ctx, state...);
  }
}

} // namespace gp
