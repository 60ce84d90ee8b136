// Sending and receiving league messages through the netmail directory, for one run of a program.
//
// Every message sent is a new *.msg file under the next free number, created whole and
// exclusively, so that nodes and the league utility sending at once never overwrite each other.
// Receiving takes the waiting messages whose from-name is the configured tag (ignoring case) and
// whose to-name addresses this system, in the order of their numbers. The directory is scanned
// once and scanned again only when something other than this run changed it, so importing n
// messages costs n file reads, not n directory scans. A message being taken is locked, so two
// processes importing at once never take the same message twice.
//
// A message taken stays in hand (in the directory, locked) until its effect is stored: the caller
// then says done() (the message is deleted or marked) or keep() (it waits for a later run). So a
// run that dies or fails between taking and storing loses nothing: the message comes again, and
// its origin and MSGID (lastMessageKey) let the receiver apply it once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/random.h"
#include "league/ibbs_config.h"
#include "league/ibbs_status.h"
#include "league/league_mail.h"
#include "league/league_signature.h"
#include "league/message_file.h"

namespace gp::league {

using Clock = std::function<std::time_t()>;
// Receives one console line about a message dropped as malformed.
using Reporter = std::function<void(std::string_view line)>;

// What a receiver knows of a message's sender before using it.
struct Arrival {
  NetAddress origin; // messageOrigin: the header with the INTL and FMPT lines over it
  Signature signature = Signature::kNone; // checked with the origin's key
  bool keyed = false;    // this system has a key for the origin (LeagueKey or LinkKey)
  std::string_view type; // the type word of the tag
  bool again = false;    // the message was screened once already (found, now taken)
};
// Decides whether a message is believed: none to use it, else the reason it is refused (the
// message is then deleted or marked like a taken one, and reported).
using Screen = std::function<std::optional<std::string>(const Arrival &arrival)>;

class Netmail {
public:
  // REQUIRES: config loaded (loadInterBbsConfig) and outliving this object. The caller sets
  // config.tag before every operation. random draws the serials of the MSGID lines; clock gives
  // the time of the date field and the serial (the system clock when empty).
  Netmail(InterBbsConfig &config, Random &random, Clock clock = {}, Reporter report = {});
  // A message still in hand stays where it is.
  ~Netmail();
  Netmail(const Netmail &) = delete;
  Netmail &operator=(const Netmail &) = delete;

  // Every message taken from now on passes screen first (none: every message is used).
  void setScreen(Screen screen) { screen_ = std::move(screen); }
  // The time of the clock.
  std::time_t now() const { return clock_(); }

  // One message to destination (an address text, written after "@GP" into the to-name) with
  // the payload in pair text. kBadParameter for an empty destination or tag; kFileError when the
  // file could not be written.
  IbbsStatus sendToNode(std::string_view destination, std::span<const uint8_t> payload);
  // sendToNode to every link whose address text differs from the own address text, in list
  // order; stops at the first result that is not kOk and gives it.
  IbbsStatus sendToAll(std::span<const uint8_t> payload);
  // One message with the mail in record text to the recipient address the mail holds. serial:
  // the serial of its MSGID, when the caller chose it (the same mail sent again under the same
  // serial is known by the receiving member as the message it applied before).
  IbbsStatus sendLeagueMail(const LeagueMail &mail, std::optional<uint32_t> serial = std::nullopt);

  // Takes the next message of the tag and decodes its pair text into buffer (at most
  // buffer.size() bytes); the message is then in hand (see done). A message that yields fewer
  // than `least` bytes is dropped (erased or marked at once, reported) and the next one is taken.
  // On kOk, produced (when given) is the number of bytes written; buffer bytes beyond them are
  // untouched. A message still in hand from before is finished first as done().
  IbbsStatus receivePayload(std::span<uint8_t> buffer, size_t least, size_t *produced = nullptr);
  IbbsStatus receivePayload(std::span<uint8_t> buffer) {
    return receivePayload(buffer, buffer.size());
  }
  // As receivePayload, decoding record text; mail that does not decode whole is dropped.
  IbbsStatus receiveLeagueMail(LeagueMail &mail);
  // Finds the next message of the tag whose payload starts with a 16-bit length and reports its
  // number and that length, without taking it. A message whose pair text holds fewer bytes than
  // its length says is dropped and the search goes on.
  IbbsStatus findSizedPayload(uint32_t &number, uint16_t &length);
  // Takes the message found by findSizedPayload: decodes the length bytes after the prefix into
  // buffer (REQUIRES: buffer.size() >= length); it is then in hand. False when the message is no
  // longer there or no longer decodes to length bytes (it is dropped then).
  bool receiveSizedPayload(std::span<uint8_t> buffer, uint32_t number, uint16_t length);

  // The message in hand has had its effect stored: it is deleted (EraseOnReceive) or marked
  // Received, whichever can be done. False when neither could (the sysop is told; it is not
  // offered again in this run) or nothing is in hand.
  bool done();
  // The effect of the message in hand could not be stored: it stays in the directory for a
  // later run and is not offered again in this one.
  void keep();
  // The identity of the message taken last (messageIdentity of league/message_ledger.h: its
  // origin, its MSGID kludge and a hash of its payload); empty when it carries no MSGID (nothing
  // then tells a second delivery from a new message).
  const std::string &lastMessageKey() const { return lastKey_; }
  // Its MSGID ("1:2/4 6f1c2a9e"); empty without one.
  const std::string &lastMessageId() const { return lastId_; }

  // The origin (messageOrigin) of the message taken (or found by findSizedPayload) last; none
  // before the first.
  const std::optional<NetAddress> &lastOrigin() const { return lastOrigin_; }

  // Directory scans made so far in this run.
  size_t scans() const { return scans_; }

  // Messages of this run counted by (address, type word of the tag): taken whole from each
  // origin, and sent to each destination.
  using Tally = std::map<std::pair<std::string, std::string>, size_t>;
  const Tally &taken() const { return taken_; }
  const Tally &sent() const { return sent_; }

private:
  struct Candidate {
    std::string name;
    uint32_t number = 0;
    std::optional<MsgHeader> header; // read when first needed
    bool gone = false;               // taken, dropped, unreadable or another's, in this scan
  };
  struct DirStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool valid = false;
    bool operator==(const DirStamp &) const = default;
  };
  enum class Verdict { kAccept, kDrop, kKeep };
  struct Claimed;
  using Use = std::function<Verdict(const std::string &body, std::string &why)>;

  DirStamp stampNow() const;
  void refresh();
  void rescan(const DirStamp &stamp);
  // Runs change (a change this run makes to the directory) and keeps the scan current when
  // nothing else changed the directory since it was made.
  template <typename F> bool ownChange(F change);
  bool addressedHere(const MsgHeader &header) const;
  std::optional<Claimed> claim(Candidate &candidate);
  enum class Finish { kDone, kTakenElsewhere, kStuck };
  Finish eraseOrMark(Claimed &claimed);
  IbbsStatus take(const Use &use, Candidate **found = nullptr);
  void holdInHand(Claimed &&claimed);
  IbbsStatus send(std::string_view destination, std::string_view payloadText,
                  std::optional<uint32_t> serial = std::nullopt);
  bool takeSized(std::span<uint8_t> buffer, uint32_t number, uint16_t length);
  void report(const Candidate &candidate, std::string_view why);
  // Names an entry of the netmail directory that is no message, once in a run.
  void reportJunk(const std::string &name, std::string_view what);
  void findJunkEntries();
  // The screen's refusal of a claimed message, if any; sets lastOrigin_.
  std::optional<std::string> screened(const Claimed &claimed, bool again);
  void countTaken();

  InterBbsConfig &config_;
  Random &random_;
  Clock clock_;
  Reporter report_;

  std::vector<Candidate> candidates_; // the *.msg files of the last scan, by number
  DirStamp stamp_;
  bool scanned_ = false;
  uint32_t highest_ = 0;                    // highest message number seen
  std::map<std::string, size_t> cursor_;    // per tag (lower case): candidates before it are done
  std::set<std::pair<dev_t, ino_t>> stuck_; // taken but neither erased nor marked
  std::string foundName_;                   // the message findSizedPayload reported
  uint32_t foundNumber_ = 0;
  size_t foundIndex_ = SIZE_MAX;
  size_t scans_ = 0;
  std::optional<NetAddress> lastOrigin_;
  std::string lastKey_;
  std::string lastId_;
  std::unique_ptr<Claimed> inHand_; // taken, its effect not yet stored
  Tally taken_;
  Tally sent_;
  Screen screen_;
  std::set<std::string> junkReported_;
};

} // namespace gp::league
