// Player mail: the shared mailbox (GP3077.MSX index, GP3077.MSG text), the mail menu and reader,
// posting, one-line notes to players online on other nodes, and the notice check that every
// watchful key wait runs.
//
// Locking between nodes: posting holds an exclusive lock on the whole of GP3077.MSG (its own
// open of the file) from reading its length to the append of the index entry, so two nodes
// posting at once never interleave their lines and every entry's text is contiguous and in
// entry order. Whoever rewrites the two files (the daily maintenance) takes the same lock.
// Readers mark an entry deleted in place with one 140-byte write under its record lock. Notes
// are appended whole, one 76-byte write each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.h"
#include "common/records.h"
#include "common/shared_file.h"

namespace gp {

struct DoorContext;

// Mail kinds.
enum MailKind : int16_t {
  kMailLetter = 0,
  kMailOffer = 1,           // a letter with an offer of sex; the sender spent a sex turn
  kMailOfferAccepted = 999, // no text
  kMailHadSex = 1000,       // no text
  kMailSleepAttack = 1001,  // no text
  kMailMoney = 1002,        // one line whose first 4 bytes hold the amount (uint32)
};

// MailEntry, 140 bytes; entry i lies at byte i * 140 of GP3077.MSX.
//   off size field                off size field
//     0  25 senderName            124  4 start (i32): first line in GP3077.MSG
//    25  36 senderBbsName         128  2 quoted (i16)
//    61   1 senderSex             130  2 lineCount (i16), quoted lines included
//    62   1 spare1                132  2 kind (i16)
//    63  25 recipientName         134  1 senderDisease
//    88  36 recipientBbsName      135  1 spare2
//                                 136  2 senderInfection (i16)
//                                 138  2 deleted (i16): 0 waiting, 1 read and deleted
// The mailbox key is recipientBbsName, compared case-sensitively. The spare bytes have no
// meaning; they are kept as read and written 0 in new entries.
struct MailEntry {
  static constexpr size_t kSize = 140;
  static constexpr size_t kDeletedOffset = 138;

  FixedText<25> senderName;
  FixedText<36> senderBbsName;
  uint8_t senderSex = 0;
  uint8_t spare1 = 0;
  FixedText<25> recipientName;
  FixedText<36> recipientBbsName;
  int32_t start = 0;
  int16_t quoted = 0;
  int16_t lineCount = 0;
  int16_t kind = kMailLetter;
  uint8_t senderDisease = 0;
  uint8_t spare2 = 0;
  int16_t senderInfection = 0;
  int16_t deleted = 0;

  void encode(std::span<uint8_t, kSize> out) const;
  static MailEntry decode(std::span<const uint8_t, kSize> in);
  bool operator==(const MailEntry &) const = default;

  // An entry from sender to recipient (names, BBS names, the sender's sex, disease and
  // infection), of the given kind, with no text yet.
  static MailEntry between(const UserRecord &sender, const UserRecord &recipient, int16_t kind);
  // The same to the sender of the answered entry (his name and BBS name).
  static MailEntry answering(const UserRecord &sender, const MailEntry &answered, int16_t kind);
};

// One line of a message as stored in GP3077.MSG and in the typing file: 80 bytes, a text of up
// to 79 characters (with colour codes) and NUL bytes after it. A money entry's line holds the
// amount in its first 4 bytes instead.
inline constexpr size_t kMessageLineSize = 80;
using MessageLine = std::array<uint8_t, kMessageLineSize>;
MessageLine messageLine(std::string_view text);
MessageLine moneyLine(uint32_t amount);
// The text of a stored line up to its first NUL (at most 79 characters).
std::string messageLineText(const MessageLine &line);

// Notice codes of an online note.
enum NoticeCode : int {
  kNoticeNewMail = 0,  // a letter, offer or money was posted for the player
  kNoticeReply = 1,    // a reply or an accepted offer was posted for the player
  kNoticeArrived = 10, // the sender entered the game
  kNoticeLeft = 11,    // the sender left the game
};

// OnlineNote, 76 bytes, appended to the recipient's u%07d.omg in the flag directory:
//   off size field
//     0  51 text: a typed line of up to 50 characters, NUL-terminated; or a notice: ESC (0x1B),
//             the notice code, NUL bytes to the end of the field
//    51  25 senderName
struct OnlineNote {
  static constexpr size_t kSize = 76;
  static constexpr uint8_t kNoticeMark = 0x1B;

  std::array<uint8_t, 51> text{};
  FixedText<25> senderName;

  static OnlineNote message(std::string_view text, std::string_view sender);
  static OnlineNote notice(int code, std::string_view sender);
  bool isNotice() const { return text[0] == kNoticeMark; }
  int noticeCode() const { return text[1]; }
  // The typed text of a message (up to its first NUL).
  std::string messageText() const;

  void encode(std::span<uint8_t, kSize> out) const;
  static OnlineNote decode(std::span<const uint8_t, kSize> in);
  bool operator==(const OnlineNote &) const = default;
};

// The line shown for a notice code: the mail notices from kLineSentYouMail on, the arrivals and
// departures from kLineHitTheStreets on.
int noticeLine(int code);

// The writer's typing file u%07d.tmg (flag directory): the lines of a message as they are typed,
// made empty when the writer starts and deleted when the message is posted or dropped. The file
// is opened for each line and closed again, so that nothing holds the shared files while the
// writer types; after a maintenance renumbered the writer meanwhile, the file is made afresh
// under his new number (the old one went with his other files).
class TypingFile {
public:
  explicit TypingFile(DoorContext &ctx);
  ~TypingFile() { remove(); }
  TypingFile(const TypingFile &) = delete;
  TypingFile &operator=(const TypingFile &) = delete;

  void add(const MessageLine &line);
  // Deletes the file: the message was posted or abandoned.
  void remove();

private:
  bool write(OpenMode mode, std::span<const MessageLine> lines);

  DoorContext &ctx_;
  std::vector<MessageLine> lines_;
  int number_ = -1; // the user number the file is under; -1 once removed
};

// The mail menu (main menu key M); returns on Q. afterReading runs after R has read the mail
// (the league mail reader, when the league is on).
void mailMenu(DoorContext &ctx, const std::function<void()> &afterReading = {});

// Shows the current player's waiting mail, applying the effects of event entries (accepted
// offers, sex, attacks, money); returns when none is left or the player stops at a More prompt.
void readMail(DoorContext &ctx);
// The answer to a letter just shown, echoed with a line end: O (accept), R, D or I for a
// proposal (the sender named as proposing first; Enter is O), R, D or I for a letter (Enter is D).
char letterAnswer(DoorContext &ctx, bool proposal, std::string_view senderName);

// Where the reader is in the player's mailbox, kept across its prompts with no file open: the
// place after the entry read last, which holds while GP3077.MSX is the same file, and the entries
// passed that still wait (kept for later, or refused). When the daily maintenance replaced the
// index meanwhile (dropping read entries, moving the others and their texts), the reader finds
// its place again by what the entries are: the player's waiting entries in order, each kept one
// passed once.
struct MailCursor {
  int64_t p = 0;                  // byte offset after the entry read last
  std::optional<MailEntry> last;  // the entry read last, as it was read
  std::vector<MailEntry> kept;    // entries passed that still wait, in mailbox order
  uint64_t device = 0, inode = 0; // the index file p belongs to (0, 0: not known)
};

// How marking a read entry deleted went: marked by this call, gone already (marked or purged
// meanwhile), or the index could not be written.
enum class MailMark { kMarked, kGone, kFailed };
// Marks the entry the cursor read last as deleted, where it lies now (looked for when the index
// changed under the reader; the cursor then points past it).
MailMark markMailDeleted(DoorContext &ctx, const MailEntry &entry, MailCursor &cursor);
// The entry as GP3077.MSX holds it now, still waiting: where the cursor read it, or looked for
// when the maintenance compacted the file since it was read (the cursor then points past it).
// Nothing when it is gone.
std::optional<MailEntry> findWaiting(DoorContext &ctx, const MailEntry &entry, MailCursor &cursor);
// The entry at byte offset at of an open GP3077.MSX; nothing past its end.
std::optional<MailEntry> readMailEntry(File &index, int64_t at);
// The amount a money entry carries (0 when its line cannot be read).
uint32_t moneyAmount(DoorContext &ctx, const MailEntry &entry);

// Posts one message. The caller fills the sender, recipient, kind, quoted, sex, disease and
// infection fields; start, lineCount and deleted are set here. Entries of kinds 999 to 1001 are
// posted without text whatever lines holds. Unless single-node, when the recipient is online
// (its u%07d.on exists) it gets an online note with noticeCode. recipientUser is the
// recipient's user number when the caller knows it, or -1: it is then looked up by BBS name in
// GP3077.USR. False when the mail files cannot be opened or written (nothing is posted then).
bool postMail(DoorContext &ctx, MailEntry entry, std::span<const MessageLine> lines,
              int recipientUser = -1, int noticeCode = kNoticeNewMail);

// Appends one note (a typed line, or a notice) to player userNumber's u%07d.omg in one write.
// kNotInGame: no node has him in the game (he left, or his node died): nothing was written, for
// a note file made now would greet whoever comes in under his number next.
enum class NoteOutcome { kSent, kNotInGame, kFailed };
NoteOutcome deliverOnlineNote(DoorContext &ctx, int userNumber, const OnlineNote &note);
// The same, true unless the mail files failed (a player gone counts as told, as for one who
// leaves before reading it): for notices, which nobody waits for.
bool sendOnlineNote(DoorContext &ctx, int userNumber, const OnlineNote &note);
bool sendOnlineNote(DoorContext &ctx, int userNumber, std::string_view text,
                    std::string_view senderName);
bool sendOnlineNotice(DoorContext &ctx, int userNumber, int code, std::string_view senderName);
// Sends a notice to every player online (each u???????.on of the flag directory) except the
// current player; the arrival and leave notices.
void noticeOnlinePlayers(DoorContext &ctx, int code, std::string_view senderName);

// Takes up notes and mail notices from other nodes (and leaves a waiting fight challenge for
// the online fights). Returns at once while the store is busy or in single-node mode.
void checkNotices(DoorContext &ctx);

// Hands checkNotices to the display's watchful key waits. Called once the player is logged in.
void installMailHooks(DoorContext &ctx);
} // namespace gp
