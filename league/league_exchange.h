// What a league member does with league traffic: the import of each incoming message type, the
// merge of arrived player lists into the spy databases, the league ten-best merge, and the
// outgoing traffic (BBS information, player list, ten-best list, player list requests, node list).
//
// The functions work on the league files of one game directory through the shared-file
// primitives (region-locked record transfers; the ten-best lists under their whole-file lock;
// files replaced whole are written beside their place and renamed into it). They print nothing:
// console lines go to the run's Reporter. The league utility calls them in its run order:
//   importLeagueMail; refreshLocalBest; importNodeLists (members only), importListRequests,
//   importNews, importBbsInfo, importNameLists, mergeArrivedPlayerLists, importTenBest,
//   importActions, importSpyInfo; then sendBbsInfo, sendPlayerListOnce, sendTenBestOnce,
//   requestPlayerLists; and sendNodeList on the operator's system.
//
// Peers are not trusted. Every message passes the league's screen (leagueScreen): a node list
// only from the configured operator, every other type only from a member of the current node
// list, a signed member never unsigned, at most so many messages of each type from one member a
// day. A payload that names an address (every type but NEWS and NODELIST: the sender of a letter,
// the requester of a player list, ...) is taken only when that address is the message's origin
// (messageOrigin, with the points of FMPT and the zones of INTL); counts are checked against the
// payload's real size; money, acceptances and ten-best scores are held to the bounds of
// INTERBBS.CFG. Every refusal is a Reporter line naming the member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/crash_points.h"
#include "common/file_names.h"
#include "league/ibbs_config.h"
#include "league/league_messages.h"
#include "league/message_ledger.h"
#include "league/netmail.h"
#include "league/peer_ledger.h"

namespace gp::league {

// Level of a spy record that has no spy information yet.
inline constexpr int16_t kSpyUnknown = -1;

// One run's league context. REQUIRES: config loaded, netmail built on the same config.
struct LeagueRun {
  InterBbsConfig &config;
  Netmail &netmail;
  int gameNumber = 0;
  std::string gameDir;
  Reporter report; // console lines (may be empty)
  // What is remembered of the members between runs (who signs, what each sent today); without
  // one nothing is remembered and the daily bounds do not apply.
  PeerLedger *ledger = nullptr;
  // The game's flag directory (MAINT.LCK); the game directory when empty.
  std::string flagDir = {};
  // Test-only: the run kills itself at its k-th step of applying messages.
  CrashPoints crash = CrashPoints(0);
  // The messages applied (GPIBBS.IDS), opened when first needed.
  std::shared_ptr<MessageLedger> applied = nullptr;
  // MAINT.LCK, opened at the first message and locked (shared) for each.
  std::shared_ptr<File> maintenanceLock = nullptr;
};

// The screen every import installs on the run's netmail (see above).
Screen leagueScreen(LeagueRun &run);

// "GPSPYDBT.%03d" of a database number: a newly arrived player list.
std::string arrivedListName(int database);

// --- Import ---
//
// Every message is applied under the hold against the daily maintenance (MAINT.LCK, shared) and
// a turn of the ledger (league/message_ledger.h): a message whose origin and MSGID were applied
// before is a second delivery and is dropped with a line; any other is erased or marked only
// after its effect is stored, and one whose effect could not be stored stays in the netmail
// directory for the next run.

// MAIL: every league mail for this system's address is appended to GPIBBS.MIN (handled mark
// 0) and noted in the ledger before the message goes (what was paid for on disk); mail for another
// address is dropped. Gives the number appended.
size_t importLeagueMail(LeagueRun &run);

// Merges every entry of GPBEST.TEN, with this system's address, into GPIBBEST.TEN.
void refreshLocalBest(LeagueRun &run);

// NODELIST (not on the operator's system): the last node list taken from the operator's address
// replaces the link list and GPNODE.LST. Without an OperatorAddress every node list is taken and
// the Reporter gets one warning line. A node list from another origin is dropped with a line.
// kNoMemory when the node list buffer could not be had (nothing was taken then).
enum class NodeListImport { kUnchanged, kReplaced, kNoMemory };
NodeListImport importNodeLists(LeagueRun &run);

// LISTREQ: every request from another member is answered with this member's player list
// (unless the user file holds no player). Gives the number answered.
size_t importListRequests(LeagueRun &run);

// NEWS: every news entry is appended to GPNEWS.TOD. Gives the number appended.
size_t importNews(LeagueRun &run);

// BBSINFO: the sender's best points go into its GPIBBS.SPY record (a new record when it has
// none). Gives the number taken.
size_t importBbsInfo(LeagueRun &run);

// NAMELIST: a list from a member known in GPIBBS.SPY becomes GPSPYDBT.nnn of its database
// (a new database number for a member without one). Gives the number of lists stored.
size_t importNameLists(LeagueRun &run);

// Merges every GPSPYDBT.nnn into its GPSPYDB.nnn: the new database holds the players of the
// list in its order; players known before keep their spy information and take the list's name
// and sex; a name the list gives twice keeps its first entry only when it was known before. The
// count in GPIBBS.SPY follows. Gives the number of lists merged.
size_t mergeArrivedPlayerLists(LeagueRun &run);

// TENBEST: the entries of every list go into GPIBBEST.TEN with the sender's address. Gives the
// number of lists taken.
size_t importTenBest(LeagueRun &run);

// ACTIONS: a name change updates the sender's spy database (or asks for its player list when it
// has none yet); a spy request for a player of this system is answered with SPYINFO. Other
// actions are taken and ignored. Gives the number taken.
size_t importActions(LeagueRun &run);

// SPYINFO: the spied player's record in the answering member's spy database takes the answer's
// name, identity, level, points and sex. Gives the number taken.
size_t importSpyInfo(LeagueRun &run);

// --- The ten-best merge and the player list ---

// Merges one entry into GPIBBEST.TEN (created when missing) under its whole-file lock.
TenBestResult mergeLeagueTenBest(const std::string &gameDir, const LeagueTenBestEntry &entry);

// This member's player list: name, BBS user name and sex of the first 255 players of
// GP3077.USR, in file order, with the own address; inFile (when given) gets the number of players
// the file holds in all.
NameList buildPlayerList(const LeagueRun &run, size_t *inFile = nullptr);

// --- Export ---

// BBSINFO to all with the highest points of GP3077.USR. False (and the Reporter gets
// "INTERBBS ERROR:Can't send the BBSINFO!!!") when a send failed.
bool sendBbsInfo(LeagueRun &run);
// Unless SENTLIST.PL exists: the player list to all (when it has a player), then SENTLIST.PL.
void sendPlayerListOnce(LeagueRun &run);
// Unless SENTBEST.TEN exists, when GPBEST.TEN exists: TENBEST to all, then SENTBEST.TEN (also
// after a failure). False (and the Reporter gets "INTERBBS ERROR:Can't send the TEN BEST
// LIST!!!") when a send failed.
bool sendTenBestOnce(LeagueRun &run);
// Keeps GPIBBS.SPY to one record per link (departed members lose their record and spy database)
// and asks every member without a spy database for its player list.
void requestPlayerLists(LeagueRun &run);
// NODELIST to all: the link count and every link. False (and the Reporter gets "INTERBBS
// ERROR:Can't send the NODELIST!!!") when a send failed.
bool sendNodeList(LeagueRun &run);

} // namespace gp::league
