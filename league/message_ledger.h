// The league messages this member has applied, by their identity (the origin and MSGID of
// Netmail::lastMessageKey), in GPIBBS.IDS of the game directory. The transport delivers a
// message at least once: a mailer session broken after the packet went resends it, and a
// message is erased from the netmail directory only after its effect is stored, so a run that
// dies between the two takes it again. The ledger makes the effect happen once.
//
// One message is applied under the ledger's exclusive whole-file lock (a Turn), in this order:
//   the key is looked up (a key applied before: the message is a second delivery, dropped);
//   an entry "being applied" names the file and byte offset the effect's record goes to and a
//   hash of the record; the record is written (league mail is also flushed to disk, the money
//   it may carry then survives a power cut); the entry becomes "applied"; the turn ends; the
//   message is erased.
// A run that dies in the middle leaves an entry "being applied" behind. Whoever takes the next
// turn (or the daily maintenance, before it purges or rotates those files) looks at the named
// place: the record there, whole and with the hash, means applied; anything else means the
// effect never happened, and the entry goes (the message, still in the directory, is applied
// by a later run). Effects whose repetition does no harm (a BBS information, a ten-best list)
// are noted only after they are stored.
//
// Entry, 32 bytes, little-endian:
//   off size field
//     0   1 state: 0 void, 1 being applied, 2 applied
//     1   1 place: 0 none, 1 GPIBBS.MIN, 2 GPNEWS.TOD
//     2   2 spare (0)
//     4   4 day the entry was made (days since 1 January 1970, UTC)
//     8   8 key: FNV-1a hash of the message's identity
//    16   8 offset of the effect's record in its file
//    24   8 FNV-1a hash of the record's bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/file_names.h"
#include "common/shared_file.h"

namespace gp::league {

// Days an applied message is remembered: far longer than any mailer resends.
inline constexpr int kLedgerKeepDays = 60;

enum class EffectPlace : uint8_t { kNone = 0, kLeagueMail = 1, kNewsToday = 2 };

// FNV-1a, 64 bits.
uint64_t fnv1a(std::span<const uint8_t> bytes);

// The identity of a received message: "origin MSGID #hash" ("1:2/4 1:2/4 6f1c2a9e #..."), the
// hash that of its payload (from the body's first '$' to its last). A resend carries the same
// payload under the same MSGID, whatever lines the mailers on its way added; the payload guards
// against two different messages of one sender whose serials happen to be the same. Empty
// without a MSGID.
std::string messageIdentity(std::string_view origin, std::string_view msgid, std::string_view body);

class MessageLedger {
public:
  explicit MessageLedger(std::string gameDir, std::time_t (*clock)(std::time_t *) = std::time);

  // One message's application, under the ledger's lock from its start to its end.
  class Turn {
  public:
    Turn(Turn &&other) noexcept : ledger_(other.ledger_), open_(other.open_) {
      other.ledger_ = nullptr;
    }
    Turn &operator=(Turn &&) = delete;
    ~Turn();
    // False when the ledger could not be opened or locked: nothing may be applied then.
    bool held() const { return ledger_ != nullptr; }
    // Whether the message of this key was applied before. An empty key (a message without
    // MSGID) is never known.
    bool applied(std::string_view key) const;
    // Notes that the message of key is about to store record at offset of the file at place.
    // False when the note could not be written: the message must not be applied then.
    bool begin(std::string_view key, EffectPlace place, int64_t offset,
               std::span<const uint8_t> record);
    // The record noted by begin is stored (or, stored = false, was not: the note goes).
    void end(bool stored);
    // Notes the message of key as applied after an effect whose repetition does no harm.
    void note(std::string_view key);

  private:
    friend class MessageLedger;
    explicit Turn(MessageLedger *ledger) : ledger_(ledger) {}
    MessageLedger *ledger_;
    int64_t open_ = -1; // the entry made by begin
  };
  Turn turn();

  // For the daily maintenance (no import runs meanwhile): settles what a dead run left and
  // rewrites the ledger without void entries and without entries older than kLedgerKeepDays.
  void settleAndPrune();

private:
  struct Entry;
  bool openLocked();
  void unlock();
  void readNew(int64_t size);
  void settle(Entry &entry, int64_t index);
  bool writeEntry(int64_t index, const Entry &entry, bool durable);
  uint32_t today() const;

  std::string gameDir_;
  std::time_t (*clock_)(std::time_t *);
  File file_;
  int64_t known_ = 0; // entries read so far
  uint64_t inode_ = 0;
  std::unordered_set<uint64_t> applied_;
};

} // namespace gp::league
