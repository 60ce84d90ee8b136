#include "game/interbbs/league_game.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/league_records.h"
#include "common/line_numbers.h"
#include "common/news_record.h"
#include "common/player_store.h"
#include "common/shared_file.h"
#include "common/typable_text.h"
#include "game/door/crash_points.h"
#include "game/lists/lists.h"
#include "game/lists/ten_best.h"
#include "game/mail/mail.h"
#include "game/mail/transfers.h"
#include "game/menus/line.h"
#include "game/menus/menu_loop.h"
#include "game/menus/menus.h"
#include "game/news/news.h"
#include "game/player/diseases.h"
#include "game/player/points.h"
#include "game/player/status.h"
#include "game/street/combat.h"
#include "league/ibbs_config.h"
#include "league/league_exchange.h"
#include "league/league_mail.h"
#include "league/league_messages.h"
#include "league/netmail.h"
#include "league/traffic_log.h"

namespace gp {
namespace {

using league::LeagueMail;

// Each letter needs its own case in leagueMenu; a key without one lands in the default there, like
// '?', and just brings the prompt back.
constexpr std::string_view kMenuKeys = "LSMBHIPDXAYQ?";
constexpr std::string_view kHitmanHeader = "`@H`4ired `@H`4itman `@F`4ight";
// Limits a newly written letter and also each of the two line groups of a received one, whose
// counts come from another node.
constexpr size_t kLetterLines = 10;
constexpr size_t kAnnouncementLength = 79;
// The highest hitman index, not their number: indices 0 to 5 stand for the keys 1 to 6.
constexpr int kMaxHitman = 5;
// These limits match what sendAttack draws, so a disease mail from this code passes the clamps in
// handle unchanged.
constexpr int kMaxDisease = 4;
constexpr int kLowestInfection = 2;
constexpr int kHighestInfection = 11;

// Indexed by hitman number. The sender writes the name into the mail, and hitmanOf falls back on
// this table when that line is empty.
constexpr std::array<std::string_view, kMaxHitman + 1> kHitmanNames = {
    "Vexley", "Gang Member", "Mafia Guy", "Lloyd The Bloody", "Deacon Vorst", "Masked Fella"};

// kLineLeagueOff as shipped, for line files that end before it.
constexpr std::string_view kShippedLeagueOff = "`2The InterBBS league is off on this BBS.";

// The league's configuration and its members as the lists show them. Not movable: the view
// points into it.
struct League {
  // The tag in here is rewritten before each send, which is why the sending functions take the
  // League as non-const.
  league::InterBbsConfig config;
  // Kept in the order of config.links. The choosers return an index into this list, so it must not
  // be reordered while a choice is being made.
  std::vector<LeagueMember> members;

  League() = default;
  League(const League &) = delete;
  League &operator=(const League &) = delete;

  LeagueView view() const { return {members, config.address}; }
};

// Loads INTERBBS.CFG and GPNODE.LST; false (and a line in the sysop's log) when the netmail
// directory is gone.
bool loadLeague(DoorContext &ctx, League &league) {
  if (league::loadInterBbsConfig(league.config, ctx.settings.interBbsGameNumber,
                                 ctx.gameDirectory) != league::ConfigLoad::kOk) {
    league::TrafficLog(ctx.log).noNetmailDir(league.config.netmailDir, "the league is left out");
    return false;
  }
  for (const league::LinkEntry &link : league.config.links)
    league.members.push_back({std::string(link.address.view()), std::string(link.name.view()),
                              std::string(link.location.view())});
  return true;
}

// Sending. Errors of the transport are not the player's concern: the player is told the message
// went, and the sysop's log gets what was sent, or why it was not.
void sendPayload(DoorContext &ctx, League &league, std::string_view type,
                 std::span<const uint8_t> payload, std::optional<std::string_view> to) {
  // Set anew for each send, since one League sends several payload types during a visit to the
  // menu.
  league.config.tag = league::leagueTag(ctx.settings.interBbsGameNumber, type);
  league::Netmail netmail(league.config, ctx.random);
  // Without an address the payload goes to the whole league, as news and name changes do; a spy
  // request names its one node.
  const league::IbbsStatus status =
      to ? netmail.sendToNode(*to, payload) : netmail.sendToAll(payload);
  league::TrafficLog log(ctx.log);
  // Logged before the status is looked at, so a failed send leaves its traffic in the log as well
  // as the reason below.
  log.traffic(netmail);
  if (status != league::IbbsStatus::kOk)
    log.notSent(type, to.value_or("every member"), status, league.config.netmailDir);
}

// serial: the MSGID's serial chosen by the caller (a paid mail's, see payForLeagueMail).
bool sendMail(DoorContext &ctx, League &league, const LeagueMail &mail,
              std::optional<uint32_t> serial = std::nullopt) {
  league.config.tag = league::leagueTag(ctx.settings.interBbsGameNumber, league::kTypeMail);
  league::Netmail netmail(league.config, ctx.random);
  const league::IbbsStatus status = netmail.sendLeagueMail(mail, serial);
  league::TrafficLog log(ctx.log);
  log.traffic(netmail);
  if (status != league::IbbsStatus::kOk)
    log.notSent(league::kTypeMail, mail.recipientAddress.view(), status, league.config.netmailDir);
  return status == league::IbbsStatus::kOk;
}

// Mail the player pays amount for: the money leaves him and the mail goes as one transfer (a
// node killed in between leaves a note that sends it, once, later).
void sendPaidMail(DoorContext &ctx, League &league, const LeagueMail &mail, uint32_t amount) {
  payForLeagueMail(ctx, amount, mail,
                   [&](uint32_t serial) { return sendMail(ctx, league, mail, serial); });
  ctx.kit->kitRefreshStatus();
}

// A mail record from the current player with the parameters the kind takes from the sender.
LeagueMail mailFromPlayer(const UserRecord &player, const League &league, uint16_t kind) {
  LeagueMail mail;
  mail.senderName = player.name;
  mail.senderBbsName = player.bbsName;
  mail.senderSex = player.sex;
  // The way back: showSender looks up the BBS name by this address, and answerTo sends the answer
  // to it.
  mail.senderAddress.set(league.config.address);
  mail.kind = kind;
  // The sender's own disease and infection travel along, because an accepted proposal can pass
  // them on through catchFromMail. sendAttack overwrites both for a disease mail.
  mail.parameter1 = player.disease;
  mail.parameter2 = player.infection;
  return mail;
}

// The chosen member and player.
struct Target {
  std::string address;
  SpyPlayerRecord player;
};

// Asks for the node first and then for the player there; leaving either list gives none. Callers
// take turns and money after this returns, so backing out costs nothing.
std::optional<Target> chooseTarget(DoorContext &ctx, const League &league,
                                   LeaguePlayerFilter filter) {
  const LeagueView view = league.view();
  const int member = chooseLeagueMember(ctx, view);
  // The index is checked at both ends before it is used to fetch the member's address below.
  if (member < 0 || member >= static_cast<int>(league.members.size()))
    return std::nullopt;
  const LeaguePlayerChoice choice = chooseLeaguePlayer(ctx, view, member, filter);
  if (choice.index < 0)
    return std::nullopt;
  return Target{league.members[static_cast<size_t>(member)].address, choice.record};
}

LeagueMail mailTo(const UserRecord &player, const League &league, const Target &target,
                  uint16_t kind) {
  LeagueMail mail = mailFromPlayer(player, league, kind);
  mail.recipientAddress.set(target.address);
  mail.recipientName = target.player.name;
  mail.recipientBbsName = target.player.bbsName;
  return mail;
}

// Writes up to ten lines into mail.lines[first...]: lines before the last wrap into the next,
// a line starting with "/" ends the letter (saved with "/S" or "/s", abandoned with any other),
// and the tenth line ends it saved. The number of lines saved; none when abandoned.
std::optional<uint8_t> writeLetter(DoorContext &ctx, LeagueMail &mail, size_t first) {
  line(ctx, kLineWriteLetter, 1, 1);
  std::string carry;
  // The inner min keeps the unsigned subtraction from wrapping when first lies past the last line;
  // room is then 0 and no line is asked for.
  const size_t room =
      std::min(kLetterLines, LeagueMail::kLines - std::min(first, LeagueMail::kLines));
  size_t n = 0;
  while (n < room) {
    // Wrapping is allowed for n = 0 to 8 and refused for n = 9, as the tenth line has no next line
    // to take the overflow. carry brings the wrapped text into the next input.
    Display::MessageLine input = ctx.display->inputMessageLine(carry, n + 1 < kLetterLines);
    carry = std::move(input.carryOut);
    // The command line itself is neither stored nor counted. "/S" as the very first line therefore
    // returns 0 lines, which is still a letter to send: callers test whether there is a value, not
    // the count.
    if (!input.line.empty() && input.line[0] == '/') {
      if (input.line.size() > 1 && (input.line[1] == 'S' || input.line[1] == 's'))
        break;
      return std::nullopt;
    }
    mail.lines[first + n].set(input.line);
    ++n;
  }
  // Shown before the caller sends the mail; a transport failure afterwards reaches the sysop's
  // log, not the player.
  line(ctx, kLineSent, 0, 1);
  return static_cast<uint8_t>(n);
}

bool haveTurn(DoorContext &ctx) {
  if (ctx.store->player().ibbsTurnsLeft > 0)
    return true;
  line(ctx, kLineNoLeagueTurns, 2, 1);
  return false;
}

// Shows a price and asks whether to pay it; true when the player says yes and has the money.
bool agreePrice(DoorContext &ctx, int priceLine, int priceBefore, uint32_t price) {
  line(ctx, priceLine, priceBefore, 0);
  ctx.display->showText(formatNumber(price));
  line(ctx, kLinePriceEnd);
  if (yesNo(ctx) != 'Y')
    return false;
  if (ctx.store->player().money < price) {
    line(ctx, kLineTooPoor, 2, 1);
    return false;
  }
  return true;
}

// A letter to a player of the other sex, while the sender has a sex turn, may be a proposal: asked
// with the recipient's name as shown. The proposal takes the turn now (writeAndSend gives it back
// when the letter is not sent).
uint16_t letterKind(DoorContext &ctx, uint8_t recipientSex, std::string_view shownName) {
  UserRecord &player = ctx.store->player();
  if (player.sex == recipientSex || player.sexTurns == 0)
    return league::kLeagueLetter;
  line(ctx, kLineAskProposal, 1, 0);
  ctx.display->showText(shownName);
  line(ctx, kLineAskProposalEnd);
  if (yesNo(ctx) != 'Y')
    return league::kLeagueLetter;
  --player.sexTurns;
  return league::kLeagueProposal;
}

// The letter written after its quoted lines and sent, or abandoned (a proposal's sex turn given
// back); the player saved either way.
void writeAndSend(DoorContext &ctx, League &league, LeagueMail &mail, uint8_t quoted) {
  if (const std::optional<uint8_t> lines = writeLetter(ctx, mail, quoted)) {
    mail.firstGroupLines = quoted;
    mail.secondGroupLines = *lines;
    sendMail(ctx, league, mail);
  } else {
    line(ctx, kLineSendAborted, 0, 1);
    if (mail.kind == league::kLeagueProposal)
      ++ctx.store->player().sexTurns;
  }
  ctx.store->savePlayer();
}

// The target of a league action that costs a turn: chosen among all the league's players, the
// turn taken (not saved) once he is.
std::optional<Target> targetTakingTurn(DoorContext &ctx, League &league) {
  std::optional<Target> target = chooseTarget(ctx, league, LeaguePlayerFilter::kAll);
  if (target)
    --ctx.store->player().ibbsTurnsLeft;
  return target;
}

// --- The menu's actions ---

void sendLetter(DoorContext &ctx, League &league) {
  UserRecord &player = ctx.store->player();
  const std::optional<Target> target = chooseTarget(ctx, league, LeaguePlayerFilter::kAll);
  if (!target)
    return;
  const uint16_t kind =
      letterKind(ctx, target->player.sex, typableText(target->player.name.view()));
  LeagueMail mail = mailTo(player, league, *target, kind);
  writeAndSend(ctx, league, mail, 0);
}

void sendProposal(DoorContext &ctx, League &league) {
  UserRecord &player = ctx.store->player();
  const std::optional<Target> target = chooseTarget(
      ctx, league, player.sex == 1 ? LeaguePlayerFilter::kMales : LeaguePlayerFilter::kFemales);
  if (!target || target->player.sex == player.sex)
    return;
  if (player.sexTurns == 0) {
    line(ctx, kLineNoSexTurns, 1, 1);
    ctx.display->pause();
    return;
  }
  --player.sexTurns;
  line(ctx, kLineWriteLoveLetter, 1, 1);
  LeagueMail mail = mailTo(player, league, *target, league::kLeagueProposal);
  writeAndSend(ctx, league, mail, 0);
}

void sendSpy(DoorContext &ctx, League &league) {
  if (!haveTurn(ctx))
    return;
  UserRecord &player = ctx.store->player();
  const std::optional<Target> target = targetTakingTurn(ctx, league);
  if (!target)
    return;
  ctx.store->savePlayer();
  league::LeagueAction action;
  action.action = league::LeagueAction::kSpyRequest;
  action.actorBbsName = player.bbsName;
  action.targetBbsName = target->player.bbsName;
  action.address.set(league.config.address);
  std::array<uint8_t, league::LeagueAction::kSize> bytes{};
  action.encode(bytes);
  sendPayload(ctx, league, league::kTypeActions, bytes, target->address);
  line(ctx, kLineSpySent, 0, 1);
}

void sendMoney(DoorContext &ctx, League &league) {
  if (!haveTurn(ctx))
    return;
  UserRecord &player = ctx.store->player();
  const std::optional<Target> target = targetTakingTurn(ctx, league);
  if (!target)
    return;
  if (ctx.ripMode()) {
    ctx.kit->kitSendFile(kRipNumberInputName);
    ctx.kit->kitDisplay("\n\r");
  }
  line(ctx, kLineSendHowMuch);
  ctx.display->showText(formatNumber(player.money));
  ctx.display->showText("`2):");
  // No more than the league lets one letter carry (MaxLetterMoney): the members refuse more.
  const uint32_t amount =
      ctx.display->inputNumber(0, std::min(player.money, league.config.bounds.letterMoney));
  if (amount == 0 || amount > player.money) {
    ++player.ibbsTurnsLeft;
    return;
  }
  LeagueMail mail = mailTo(player, league, *target, league::kLeagueMoney);
  league::setLineNumber(mail, amount);
  mail.secondGroupLines = 1;
  line(ctx, kLineSent, 1, 1);
  sendPaidMail(ctx, league, mail, amount);
}

void sendHitman(DoorContext &ctx, League &league) {
  if (!haveTurn(ctx))
    return;
  UserRecord &player = ctx.store->player();
  ctx.kit->kitDisplay("\n\n\r");
  if (!ctx.ripMode())
    ctx.texts->showMenu(kMenuHitmen);
  line(ctx, kLineWhichHitman);
  const char key = ctx.display->getAnswer("123456Q");
  if (key < '1' || key > '6')
    return;
  const int hitman = key - '1';
  const uint32_t price = hitmanPrice(player.level, hitman);
  if (!agreePrice(ctx, kLineHitmanPrice, 2, price))
    return;
  const std::optional<Target> target = targetTakingTurn(ctx, league);
  if (!target)
    return;
  LeagueMail mail = mailTo(player, league, *target, league::kLeagueHitman);
  league::setLineNumber(mail, static_cast<uint32_t>(hitman));
  mail.lines[1].set(kHitmanNames[static_cast<size_t>(hitman)]);
  mail.secondGroupLines = 2;
  line(ctx, kLineSent, 2, 1);
  sendPaidMail(ctx, league, mail, price);
}

// I (a disease) and B (an attack on the hit points).
void sendAttack(DoorContext &ctx, League &league, bool disease) {
  if (!haveTurn(ctx))
    return;
  UserRecord &player = ctx.store->player();
  const uint32_t price = leagueActionPrice(player.level);
  if (!agreePrice(ctx, disease ? kLineDiseasePrice : kLineAttackPrice, 2, price))
    return;
  const std::optional<Target> target = targetTakingTurn(ctx, league);
  if (!target)
    return;
  LeagueMail mail =
      mailTo(player, league, *target, disease ? league::kLeagueDisease : league::kLeagueAttack);
  if (disease) {
    mail.parameter1 = static_cast<uint8_t>(1 + ctx.display->randomBelow(4));
    mail.parameter2 = static_cast<uint16_t>(2 + ctx.display->randomBelow(10));
    mail.secondGroupLines = 1;
    line(ctx, kLineSent, 2, 1);
  } else {
    line(ctx, kLineSent, 0, 1);
  }
  sendPaidMail(ctx, league, mail, price);
}

void announce(DoorContext &ctx, League &league) {
  const UserRecord &player = ctx.store->player();
  if (ctx.ripMode())
    ctx.kit->kitSendFile(kRipTextInputName);
  line(ctx, kLineAnnounce1, 2, 1);
  line(ctx, kLineAnnounce2, 0, 1);
  std::array<char, kAnnouncementLength + 1> buffer{};
  ctx.kit->kitInputString(buffer.data(), static_cast<int>(kAnnouncementLength), 32, 255);
  buffer.back() = '\0';
  const std::string text(buffer.data());
  if (text.empty())
    return;
  addNews(ctx, text, player.name.view(), "", kNewsAnnouncement);
  const std::string bbs =
      league::linkNameOf(league.config, league.config.address).value_or("").substr(0, 35);
  const NewsEntry entry = NewsEntry::make(text, player.name.view(), bbs, kNewsLeagueAnnouncement);
  std::array<uint8_t, NewsEntry::kSize> bytes{};
  entry.encode(bytes);
  sendPayload(ctx, league, league::kTypeNews, bytes, std::nullopt);
  line(ctx, kLineAnnounced, 2, 1);
}

void spyView(DoorContext &ctx, const League &league) {
  const LeagueView view = league.view();
  const int member = chooseLeagueMember(ctx, view);
  if (member < 0)
    return;
  // The view mode is all that is wanted here, so the choice is dropped; nothing is sent and no
  // turn is taken.
  chooseLeaguePlayer(ctx, view, member, LeaguePlayerFilter::kAll, LeaguePlayerMode::kView);
}

// --- Reading league mail ---

// A record of GPIBBS.MIN, cleaned again as it is read: a record stored before the import
// cleaned peers' texts may still hold controls.
LeagueMail decodeMail(const uint8_t *bytes) {
  LeagueMail mail = LeagueMail::decode(bytes);
  league::cleanPeerTexts(mail);
  return mail;
}

// One waiting record and where it lies.
struct Waiting {
  LeagueMail mail;
  // Counted in records from the start of the file, not in bytes; markHandled multiplies it by the
  // record size.
  int64_t index = 0;
};

// The next record from `from` on for the player that is not handled; from moves past it.
std::optional<Waiting> nextWaiting(DoorContext &ctx, int64_t &from) {
  PlayerStore &store = *ctx.store;
  if (!nameExists(store.gameDir(), kLeagueMailName))
    return std::nullopt;
  std::optional<File> file = store.openGameFile(kLeagueMailName, OpenMode::kRead);
  if (!file || !file->seek(from * static_cast<int64_t>(LeagueMail::kSize)))
    return std::nullopt;
  const std::string_view own = store.player().bbsName.view();
  std::array<uint8_t, LeagueMail::kSize> bytes{};
  // A torn tail (a record cut short) is a short read: the end.
  while (readLocked(bytes.data(), bytes.size(), 1, *file) == 1) {
    const int64_t at = from++;
    const LeagueMail mail = decodeMail(bytes.data());
    if (mail.handled != 1 && mail.recipientBbsName.view() == own)
      return Waiting{mail, at};
  }
  return std::nullopt;
}

// Marks the record handled where it lies, under its lock, and on disk before anything it
// carries is applied: a node killed afterwards never applies it again (money is taken with a
// transfer note that finishes it then; other kinds are then lost, never doubled). False when the
// record is no longer the one read (the maintenance rewrote the file) or another node marked it
// first; nothing is to be applied then.
bool markHandled(DoorContext &ctx, const Waiting &waiting) {
  std::optional<File> file = ctx.store->openGameFile(kLeagueMailName, OpenMode::kUpdate);
  if (!file)
    return false;
  const off_t at = static_cast<off_t>(waiting.index) * static_cast<off_t>(LeagueMail::kSize);
  if (!lockRegion(file->fd(), F_WRLCK, at, LeagueMail::kSize))
    return false;
  bool marked = false;
  std::array<uint8_t, LeagueMail::kSize> bytes{};
  if (preadAll(file->fd(), bytes.data(), bytes.size(), at)) {
    LeagueMail now = decodeMail(bytes.data());
    const bool open = now.handled != 1;
    now.handled = waiting.mail.handled;
    if (open && now == waiting.mail) {
      const uint8_t one = 1;
      marked =
          pwriteAll(file->fd(), &one, 1, at + static_cast<off_t>(LeagueMail::kHandledOffset)) &&
          ::fdatasync(file->fd()) == 0;
    }
  }
  unlockRegion(file->fd(), at, LeagueMail::kSize);
  return marked;
}

// The sender as the heading and the messages name him: the player and his BBS.
void showSender(DoorContext &ctx, const League &league, const LeagueMail &mail) {
  ctx.display->showText(mail.senderName.view());
  // An address that is not among the links shows as an empty pair of brackets.
  const std::string bbs = league::linkNameOf(league.config, mail.senderAddress.view()).value_or("");
  ctx.kit->kitPrintf(" `dark green`(%s)", bbs.c_str());
}

// The values come from another node and may be out of range: disease 9 becomes 4, infection 300
// becomes 11. Zero passes here, whereas a disease mail is held to at least 1 and 2 in handle.
int clampDisease(int d) { return std::clamp(d, 0, kMaxDisease); }
int clampInfection(int i) { return std::clamp(i, 0, kHighestInfection); }

// Half the time the victim of a disease or an attack learns who sent it.
void tellWhoSentIt(DoorContext &ctx, const League &league, const LeagueMail &mail, int unnamedLine,
                   int namedLine) {
  if (ctx.display->randomBelow(2) == 0) {
    line(ctx, unnamedLine, 1, 1);
  } else {
    showSender(ctx, league, mail);
    line(ctx, namedLine, 0, 1);
  }
}

void catchFromMail(DoorContext &ctx, const LeagueMail &mail) {
  catchDiseaseFrom(ctx, clampDisease(mail.parameter1), clampInfection(mail.parameter2));
}

// The answer to a letter: the sender becomes the recipient.
LeagueMail answerTo(const UserRecord &player, const League &league, const LeagueMail &letter,
                    uint16_t kind) {
  // The address is taken from the letter itself, so answering needs no search through the league's
  // player lists.
  LeagueMail mail = mailFromPlayer(player, league, kind);
  mail.recipientName = letter.senderName;
  mail.recipientBbsName = letter.senderBbsName;
  mail.recipientAddress = letter.senderAddress;
  return mail;
}

void reply(DoorContext &ctx, League &league, const LeagueMail &letter) {
  UserRecord &player = ctx.store->player();
  const uint16_t kind = letterKind(ctx, letter.senderSex, letter.senderName.view());
  LeagueMail mail = answerTo(player, league, letter, kind);
  line(ctx, kLineAskQuote, 1, 0);
  uint8_t quoted = 0;
  if (yesNo(ctx) == 'Y') {
    const size_t first = std::min<size_t>(letter.firstGroupLines, kLetterLines);
    const size_t second = std::min<size_t>(letter.secondGroupLines, kLetterLines);
    for (size_t i = 0; i < second && first + i < LeagueMail::kLines; ++i) {
      mail.lines[quoted] = letter.lines[first + i];
      ctx.display->showText("`9>`2");
      ctx.display->showText(mail.lines[quoted].view());
      ctx.kit->kitDisplay("\n\r");
      ++quoted;
    }
  }
  writeAndSend(ctx, league, mail, quoted);
}

// A letter or proposal: shown, then answered. True when it was dealt with (marked).
void readLetter(DoorContext &ctx, League &league, const Waiting &waiting) {
  Display &display = *ctx.display;
  UserRecord &player = ctx.store->player();
  const LeagueMail &mail = waiting.mail;
  ctx.kit->kitPrintf("`green`");
  const size_t first = std::min<size_t>(mail.firstGroupLines, kLetterLines);
  const size_t second = std::min<size_t>(mail.secondGroupLines, kLetterLines);
  for (size_t i = 0; i < first; ++i) {
    display.showText("`9>`2");
    display.showText(mail.lines[i].view());
    ctx.kit->kitDisplay("\n\r");
  }
  for (size_t i = 0; i < second && first + i < LeagueMail::kLines; ++i) {
    ctx.kit->kitSetColour(0x0A);
    display.showText(mail.lines[first + i].view());
    ctx.kit->kitDisplay("\n\r");
  }
  const bool proposal = mail.kind == league::kLeagueProposal;
  const char key = letterAnswer(ctx, proposal, mail.senderName.view());
  switch (key) {
  case 'D':
    line(ctx, kLineLetterDeleted, 1, 2);
    markHandled(ctx, waiting);
    break;
  case 'R':
    if (markHandled(ctx, waiting))
      reply(ctx, league, mail);
    break;
  case 'O':
    if (player.sexTurns == 0) {
      line(ctx, kLineNoSexTurns, 1, 1);
      line(ctx, kLineKeepsProposal, 0, 1);
      break;
    }
    if (!markHandled(ctx, waiting))
      break;
    line(ctx, kLineAccepting, 2, 0);
    showSender(ctx, league, mail);
    display.showText("`4 ...\n\r");
    player.daysSinceLaid = 0;
    --player.sexTurns;
    gainPoints(ctx, 50u * player.level + 50u);
    sendMail(ctx, league, answerTo(player, league, mail, league::kLeagueAccepted));
    catchFromMail(ctx, mail);
    ctx.store->savePlayer();
    break;
  default: // I: it comes again next time
    break;
  }
}

// Builds the hitman on the victim's node from the victim's level; the mail adds just a number from
// 0 to 5 and a name.
Opponent hitmanOf(DoorContext &ctx, const LeagueMail &mail) {
  const UserRecord &player = ctx.store->player();
  const double l = player.level + 1.0;
  // A number from a peer is forced into the table's range: 10 becomes 5, and one too large for an
  // int turns negative and becomes 0.
  const int e = std::clamp<int>(static_cast<int>(league::lineNumber(mail)), 0, kMaxHitman);
  Opponent hitman;
  hitman.name = std::string(mail.lines[1].view().substr(0, 35));
  if (hitman.name.empty())
    hitman.name = std::string(kHitmanNames[static_cast<size_t>(e)]);
  auto draw = [&](double range) { return ctx.display->randomBelow(truncToInt(range)); };
  // At level 0, l is 1: 17 plus a draw of 0 to 16, so 17 to 33 hit points. The hitman's number has
  // no part in this.
  hitman.hitPoints = truncToInt(10 * std::pow(1.7, l) + draw(10 * std::pow(1.72, l)));
  hitman.hitPoints = std::max(hitman.hitPoints, 1);
  // The hitman's number raises the fixed part. At level 5 hitman 0 has about 8.7 and hitman 5
  // about 11.1, each plus a draw of 0 to 19, giving 8 to 27 and 11 to 30.
  hitman.attack = truncToInt(std::pow(1.3, l) * (e + 18) / 10 + draw(4 * std::pow(1.31, l)));
  hitman.defence = truncToInt(std::pow(1.3, l) * (e + 18) / 10 + draw(4 * std::pow(1.31, l)));
  // The weapon follows the victim's level, stopping at the atomic bomb.
  hitman.weapon = static_cast<uint8_t>(std::min<int>(player.level, kAtomicBomb));
  return hitman;
}

// Handles one record; the pause after the kinds that take effect at once included.
void handle(DoorContext &ctx, League &league, const Waiting &waiting) {
  Display &display = *ctx.display;
  UserRecord &player = ctx.store->player();
  const LeagueMail &mail = waiting.mail;
  CrashPoints crash = ctx.crashPoints();

  line(ctx, kLineMailFrom, 2, 0);
  showSender(ctx, league, mail);
  line(ctx, kLineMailTo);
  display.showText(mail.recipientName.view());
  ctx.kit->kitDisplay("\n\r");

  if (mail.kind < league::kLeagueAccepted) {
    readLetter(ctx, league, waiting);
    return;
  }
  switch (mail.kind) {
  case league::kLeagueHitman: {
    showSender(ctx, league, mail);
    line(ctx, kLineHitmanHired, 0, 2);
    line(ctx, kLineHitmanBehind, 0, 1);
    display.pause();
    if (!markHandled(ctx, waiting))
      return;
    crash.step("the hitman's letter marked handled");
    Opponent hitman = hitmanOf(ctx, mail);
    fightOpponent(ctx, hitman, FightVariant::kHitman, kHitmanHeader);
    ctx.store->savePlayer();
    return;
  }
  case league::kLeagueMoney: {
    // Money moves as a transfer does: a node killed at any step leaves it in the letter or with
    // the player, once (the note is settled at his next login or by the maintenance).
    const uint32_t amount = league::lineNumber(mail);
    const std::optional<uint32_t> taken =
        collectLeagueMoney(ctx, amount, waiting.index * static_cast<int64_t>(LeagueMail::kSize),
                           mail.senderBbsName, [&] { return markHandled(ctx, waiting); });
    if (!taken)
      return;
    ctx.kit->kitRefreshStatus();
    display.showText("\n\r`@");
    showSender(ctx, league, mail);
    line(ctx, kLineMoneyReceived);
    display.showText(formatNumber(amount));
    line(ctx, kLineMoneyReceivedEnd, 0, 1);
    display.pause();
    return;
  }
  case league::kLeagueAccepted:
  case league::kLeagueDisease:
  case league::kLeagueAttack:
    break;
  default: // a kind this game does not know: it waits
    return;
  }

  if (!markHandled(ctx, waiting))
    return;
  crash.step("the letter marked handled");
  switch (mail.kind) {
  case league::kLeagueAccepted:
    display.showText("\n\r`@");
    showSender(ctx, league, mail);
    line(ctx, kLineAccepted, 0, 1);
    player.daysSinceLaid = 0;
    gainPoints(ctx, 50u * player.level + 50u);
    catchFromMail(ctx, mail);
    break;
  case league::kLeagueDisease:
    if (display.randomBelow(2) == 0) {
      line(ctx, kLineDiseaseMissed, 1, 1);
      break;
    }
    tellWhoSentIt(ctx, league, mail, kLineDiseaseUnnamed, kLineDiseaseNamed);
    catchDiseaseFrom(ctx, std::clamp<int>(mail.parameter1, 1, kMaxDisease),
                     std::clamp<int>(mail.parameter2, kLowestInfection, kHighestInfection));
    break;
  case league::kLeagueAttack:
    if (display.randomBelow(3) < 2) {
      line(ctx, kLineAttackMissed, 1, 1);
      break;
    }
    tellWhoSentIt(ctx, league, mail, kLineAttackUnnamed, kLineAttackNamed);
    player.hitPoints = static_cast<int32_t>(int64_t{player.hitPoints} * 2 / 3);
    line(ctx, kLineAttackDone, 1, 1);
    break;
  default:
    break;
  }
  ctx.store->savePlayer();
  display.pause();
}

// 15 + 15 x 1.7^level, before it is made a whole price.
double actionPriceAt(int level) { return 15.0 + 15.0 * std::pow(1.7, level); }

// The fraction dropped, at most 4294967295.
uint32_t wholePrice(double price) {
  return price >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(price);
}

} // namespace

uint32_t leagueActionPrice(int level) { return wholePrice(actionPriceAt(level)); }

uint32_t hitmanPrice(int level, int hitman) {
  return wholePrice(actionPriceAt(level) * (hitman + 1));
}

namespace {

// After each choice of the league menu: a pause (in RIP mode a line end).
void pauseAfterChoice(DoorContext &ctx, League &) {
  if (ctx.ripMode())
    ctx.kit->kitDisplay("\n\r");
  else
    ctx.display->pause();
}

constexpr MenuChoice<League> kLeagueChoices[] = {
    {.key = 'L', .actOn = [](DoorContext &c, League &l) { showLeagueScores(c, l.view()); }},
    {.key = 'D', .actOn = [](DoorContext &c, League &l) { spyView(c, l); }},
    {.key = 'Y', .act = showStatus},
    {.key = 'S', .actOn = sendLetter},
    {.key = 'X', .actOn = sendProposal},
    {.key = 'P', .actOn = sendSpy},
    {.key = 'M', .actOn = sendMoney},
    {.key = 'H', .actOn = sendHitman},
    {.key = 'I', .actOn = [](DoorContext &c, League &l) { sendAttack(c, l, true); }},
    {.key = 'B', .actOn = [](DoorContext &c, League &l) { sendAttack(c, l, false); }},
    {.key = 'A', .actOn = announce},
    {.key = 'Q', .leaves = always},
};
constexpr Menu<League> kLeagueMenu = {.keys = kMenuKeys,
                                      .section = kMenuIbbsMenu,
                                      .titleLine = kLineLeagueMenuTitle,
                                      .choices = kLeagueChoices,
                                      .afterChoice = pauseAfterChoice};

} // namespace

void leagueMenu(DoorContext &ctx) {
  if (!ctx.settings.interBbs) {
    ctx.texts->showLine(kLineLeagueOff, kShippedLeagueOff, 2, 1);
    streetPause(ctx);
    return;
  }
  League league;
  if (!loadLeague(ctx, league))
    return;
  runMenu(ctx, kLeagueMenu, league);
}

void readLeagueMail(DoorContext &ctx) {
  if (!ctx.settings.interBbs)
    return;
  League league;
  if (!loadLeague(ctx, league))
    return;
  // Each run starts at the first record, so mail the player chose to ignore comes up again next
  // time.
  int64_t from = 0;
  while (std::optional<Waiting> waiting = nextWaiting(ctx, from))
    handle(ctx, league, *waiting);
}

void announceNameChangeToLeague(DoorContext &ctx, std::string_view /*oldName*/,
                                std::string_view newName) {
  if (!ctx.settings.interBbs)
    return;
  League league;
  if (!loadLeague(ctx, league))
    return;
  league::LeagueAction action;
  action.action = league::LeagueAction::kNameChange;
  action.newName.set(newName);
  // The player is identified by his BBS name, which the change of name leaves alone; the old name
  // is not sent.
  action.actorBbsName = ctx.store->player().bbsName;
  action.address.set(league.config.address);
  std::array<uint8_t, league::LeagueAction::kSize> bytes{};
  action.encode(bytes);
  sendPayload(ctx, league, league::kTypeActions, bytes, std::nullopt);
}

} // namespace gp

namespace gp {

void enterLeagueWinner(DoorContext &ctx) {
  if (!ctx.settings.interBbs)
    return;
  League league;
  if (!loadLeague(ctx, league))
    return;
  enterLeagueTenBest(ctx, league.config.address);
}

LeagueMailWatch::Stamp LeagueMailWatch::stampOf(DoorContext &ctx) {
  Stamp stamp;
  struct stat st {};
  if (::stat(pathForName(ctx.store->gameDir(), kLeagueMailName).c_str(), &st) != 0)
    return stamp;
  stamp.exists = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return stamp;
}

// True until seen is called for the first time, so the first check leads to a look at the mail.
bool LeagueMailWatch::changed(DoorContext &ctx) const {
  return !last_ || !(*last_ == stampOf(ctx));
}

// Stores the file's state at the moment of the call. Whatever was written before it counts as
// seen, including the marks made while reading.
void LeagueMailWatch::seen(DoorContext &ctx) { last_ = stampOf(ctx); }

} // namespace gp
