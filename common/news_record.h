// The 143-byte entry of the daily news files (GPNEWS.TOD, GPNEWS.YES) and its whole-record
// append, shared by the game's nodes and the league utility that adds news from other members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/file_names.h"
#include "common/records.h"
#include "common/shared_file.h"

namespace gp {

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

// Holds the append turn of one open news file (a lock far beyond its end) while it lives.
class NewsAppendTurn {
public:
  explicit NewsAppendTurn(File &file);
  ~NewsAppendTurn();
  NewsAppendTurn(const NewsAppendTurn &) = delete;
  NewsAppendTurn &operator=(const NewsAppendTurn &) = delete;
  bool held() const { return held_; }

private:
  File &file_;
  bool held_;
};

// Cuts a partial entry off the end of a news file. REQUIRES: the append turn is held.
bool cutPartialNewsEntry(File &file);

} // namespace gp
