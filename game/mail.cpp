/*
 * Converts mail entries and online notes to and from fixed-size byte records, and builds the
 * message lines that go with them. Each encode and decode pair relies on the same hand-written
 * offsets, so a layout change must be made on both sides. Builders cut text to leave room for a
 * closing zero byte, and readers stop at the first zero.
 */
#include "game/mail.h"

#include <algorithm>
#include <cstring>

#include "common/le.h"
#include "game/door_context.h"

namespace gp {

namespace {

// N comes from the field's type, so the full width is copied, including bytes after the text's
// end; widening a field would overrun the next offset.
template <size_t N> void putText(uint8_t *p, const FixedText<N> &text) {
  std::memcpy(p, text.bytes.data(), N);
}
template <size_t N> void getText(const uint8_t *p, FixedText<N> &text) {
  std::memcpy(text.bytes.data(), p, N);
}

} // namespace

void MailEntry::encode(std::span<uint8_t, kSize> out) const {
  uint8_t *p = out.data();
  putText(p + 0, senderName);
  putText(p + 25, senderBbsName);
  p[61] = senderSex;
  // The spare bytes are carried through both directions, so rewriting a decoded record keeps them.
  p[62] = spare1;
  putText(p + 63, recipientName);
  putText(p + 88, recipientBbsName);
  le::storeI32(p + 124, start);
  le::storeI16(p + 128, quoted);
  le::storeI16(p + 130, lineCount);
  le::storeI16(p + 132, kind);
  p[134] = senderDisease;
  p[135] = spare2;
  le::storeI16(p + 136, senderInfection);
  le::storeI16(p + 138, deleted);
}

// Values are taken as stored, with no range checks: a negative count or start reaches the caller
// unchanged.
MailEntry MailEntry::decode(std::span<const uint8_t, kSize> in) {
  const uint8_t *p = in.data();
  MailEntry e;
  getText(p + 0, e.senderName);
  getText(p + 25, e.senderBbsName);
  e.senderSex = p[61];
  e.spare1 = p[62];
  getText(p + 63, e.recipientName);
  getText(p + 88, e.recipientBbsName);
  e.start = le::loadI32(p + 124);
  e.quoted = le::loadI16(p + 128);
  e.lineCount = le::loadI16(p + 130);
  e.kind = le::loadI16(p + 132);
  e.senderDisease = p[134];
  e.spare2 = p[135];
  e.senderInfection = le::loadI16(p + 136);
  e.deleted = le::loadI16(p + 138);
  return e;
}

// The last field starts at 138 and takes two bytes, giving 140.
static_assert(MailEntry::kSize == 138 + 2);
static_assert(MailEntry::kDeletedOffset + 2 == MailEntry::kSize);

// Copies the sender's state as it is now, so later changes to either record do not reach the
// entry. Position, counts and deleted flag keep their defaults.
MailEntry MailEntry::between(const UserRecord &sender, const UserRecord &recipient, int16_t kind) {
  MailEntry e;
  e.senderName = sender.name;
  e.senderBbsName = sender.bbsName;
  e.senderSex = sender.sex;
  e.recipientName = recipient.name;
  e.recipientBbsName = recipient.bbsName;
  e.kind = kind;
  e.senderDisease = sender.disease;
  e.senderInfection = sender.infection;
  return e;
}

MessageLine messageLine(std::string_view text) {
  MessageLine line{};
  const size_t n = std::min(text.size(), kMessageLineSize - 1);
  std::memcpy(line.data(), text.data(), n);
  return line;
}

// The amount is stored as four raw bytes, not digits, so messageLineText cannot recover it.
MessageLine moneyLine(uint32_t amount) {
  MessageLine line{};
  le::storeU32(line.data(), amount);
  return line;
}

std::string messageLineText(const MessageLine &line) {
  // The last byte is left out of the search, so a line without a zero still ends there.
  const auto end = std::find(line.begin(), line.begin() + (kMessageLineSize - 1), uint8_t{0});
  return std::string(line.begin(), end);
}

OnlineNote OnlineNote::message(std::string_view text, std::string_view sender) {
  OnlineNote note;
  const size_t n = std::min(text.size(), note.text.size() - 1);
  std::memcpy(note.text.data(), text.data(), n);
  note.senderName.set(sender);
  return note;
}

OnlineNote OnlineNote::notice(int code, std::string_view sender) {
  OnlineNote note;
  note.text[0] = kNoticeMark;
  // Only the low eight bits survive: 300 would be stored as 44.
  note.text[1] = static_cast<uint8_t>(code);
  note.senderName.set(sender);
  return note;
}

std::string OnlineNote::messageText() const {
  const auto end = std::find(text.begin(), text.end(), uint8_t{0});
  return std::string(text.begin(), end);
}

void OnlineNote::encode(std::span<uint8_t, kSize> out) const {
  std::memcpy(out.data(), text.data(), text.size());
  putText(out.data() + 51, senderName);
}

OnlineNote OnlineNote::decode(std::span<const uint8_t, kSize> in) {
  OnlineNote note;
  std::memcpy(note.text.data(), in.data(), note.text.size());
  getText(in.data() + 51, note.senderName);
  return note;
}

static_assert(OnlineNote::kSize == 51 + 25);

// Code 9 gives 366 but code 10 gives 360, the same line as code 3.
int noticeLine(int code) { return code < 10 ? 357 + code : 350 + code; }

// Interim bodies; the mail module is being filled in.
void mailMenu(DoorContext &) {}
void readMail(DoorContext &) {}
bool postMail(DoorContext &, MailEntry, std::span<const MessageLine>, int, int) { return false; }
bool sendOnlineNote(DoorContext &, int, const OnlineNote &) { return false; }
bool sendOnlineNote(DoorContext &ctx, int userNumber, std::string_view text,
                    std::string_view senderName) {
  return sendOnlineNote(ctx, userNumber, OnlineNote::message(text, senderName));
}
bool sendOnlineNotice(DoorContext &ctx, int userNumber, int code, std::string_view senderName) {
  return sendOnlineNote(ctx, userNumber, OnlineNote::notice(code, senderName));
}
void noticeOnlinePlayers(DoorContext &, int, std::string_view) {}
void checkNotices(DoorContext &) {}
void installMailHooks(DoorContext &) {}
std::optional<int> findUserByBbsName(DoorContext &, std::string_view) { return std::nullopt; }

} // namespace gp
