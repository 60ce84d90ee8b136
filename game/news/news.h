// The daily news: today's file GPNEWS.TOD that every node appends to, yesterday's GPNEWS.YES,
// the 143-byte news entry, and the viewer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/player_store.h"
#include "common/records.h"
#include "game/door/door_context.h"

namespace gp {

inline constexpr std::string_view kNewsTodayName = "GPNEWS.TOD";
inline constexpr std::string_view kNewsYesterdayName = "GPNEWS.YES";

// Kinds of news entry.
enum NewsKind : int16_t {
  kNewsHeadline = 0,           // a big crime; text only
  kNewsAnnouncement = 1,       // a player of this BBS announces text
  kNewsArrest = 2,             // name got busted for text
  kNewsEvent = 3,              // name and what happened to him
  kNewsFightWon = 4,           // name beat up other name; text is the winner's win line
  kNewsFightLost = 5,          // name was beaten by other name; text is the loser's lose line
  kNewsLeagueAnnouncement = 6, // a player of another league BBS; other name is that BBS
};

// NewsEntry, 143 bytes; entry i lies at byte i * 143 of a news file (no header).
//   off size field
//     0  80 text       (at most 79 characters, colour codes allowed)
//    80  25 name       (at most 24 characters)
//   105  36 otherName  (at most 35 characters; opponent or BBS, empty where a kind has none)
//   141   2 kind (i16)
// Text fields are NUL-padded to their full width.
struct NewsEntry {
  static constexpr size_t kSize = 143;

  FixedText<80> text;
  FixedText<25> name;
  FixedText<36> otherName;
  int16_t kind = 0;

  static NewsEntry make(std::string_view text, std::string_view name, std::string_view otherName,
                        int16_t kind);
  void encode(std::span<uint8_t, kSize> out) const;
  static NewsEntry decode(std::span<const uint8_t, kSize> in);
  bool operator==(const NewsEntry &) const = default;
};

// Appends one entry to a news file opened for appending, in a single write so that entries of
// nodes appending at once never interleave. Appenders take turns on a lock far beyond the end of
// the file; under it a partial entry left at the end (a write cut short by a crash) is cut off
// first, so that the new entry and every later one stay on the 143-byte grid. False when the
// entry could not be written whole.
bool appendNewsEntry(File &file, const NewsEntry &entry);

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
