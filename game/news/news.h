// The daily news: today's file GPNEWS.TOD that every node appends to, yesterday's GPNEWS.YES,
// the 143-byte news entry, and the viewer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/news_record.h"
#include "common/player_store.h"
#include "common/records.h"
#include "game/door/door_context.h"

namespace gp {

// Appends a news item to GPNEWS.TOD in the game directory (strings cut to 79, 24 and 35
// characters). The current directory is kept. An item that cannot be written is dropped.
void addNews(PlayerStore &store, const NewsEntry &entry);
void addNews(DoorContext &ctx, std::string_view text, std::string_view name,
             std::string_view otherName, int16_t kind);

// Shows one entry as its kind lays it out; returns the lines it counts on a page.
int showNewsEntry(Display &display, const NewsEntry &entry);

// The news viewer: today's news first, T and Y switch files, Q or Enter leaves.
void showNews(DoorContext &ctx);

// The new day of the news: yesterday's file becomes a copy of today's, today's is emptied.
// Entries appended meanwhile by other nodes are not lost (appenders are held off while the copy
// is made). False when a file could not be written.
bool rotateNews(PlayerStore &store);

} // namespace gp
