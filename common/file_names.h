// The names of the game's own files, each spelt once as the game creates it when it does not
// exist yet (an existing file is found in any case, see common/dosfs.h). Per-user and per-node
// flag files (u%07d.*, n%07d.*) are named in common/flag_files.h.
#pragma once

#include <array>
#include <string_view>

namespace gp {

// Configuration and texts.
inline constexpr std::string_view kConfigFileName = "GP3077.CFG";
inline constexpr std::string_view kLinesFileName = "LINES.DAT";
inline constexpr std::string_view kCleanLinesFileName = "LINESC.DAT";
inline constexpr std::string_view kMenusFileName = "MENUS.DAT";
inline constexpr std::string_view kCleanMenusFileName = "MENUSC.DAT";
inline constexpr std::string_view kInstructionsName = "GPINSTR.ASC";
inline constexpr std::string_view kCleanInstructionsName = "GPINSTRC.ASC";
inline constexpr std::string_view kEnemyIndexName = "GPENM.IDX";
inline constexpr std::string_view kEnemyDataName = "GPENM.DAT";

// Drop files a BBS writes for a door (the door writes DOOR32.SYS for its modules).
inline constexpr std::string_view kDoor32SysName = "DOOR32.SYS";
inline constexpr std::string_view kDoorSysName = "DOOR.SYS";

// Display files: the screens sent by base name (the kit picks .RIP, .ANS, .AVT or .ASC) and the
// RIPscrip frames and input boxes.
inline constexpr std::string_view kIntroScreenName = "INTRO";
inline constexpr std::string_view kWinScreenName = "WIN";
inline constexpr std::string_view kOtherPlacesScreenName = "OTHER";
inline constexpr std::string_view kRipBackdropName = "FRAME.RIP";
inline constexpr std::string_view kRipTextPanelName = "FRAME1.RIP";
inline constexpr std::string_view kRipNewsButtonsName = "FRAME2.RIP";
inline constexpr std::string_view kRipListAreaName = "FRAME3.RIP";
inline constexpr std::string_view kRipMailReaderName = "TFRAME1.RIP";
inline constexpr std::string_view kRipLetterFrameName = "TFRAME2.RIP";
inline constexpr std::string_view kRipPropositionFrameName = "TFRAME3.RIP";
inline constexpr std::string_view kRipTextInputName = "texti.rip";
inline constexpr std::string_view kRipNumberInputName = "input.rip";

// The players.
inline constexpr std::string_view kUserFileName = "GP3077.USR";
inline constexpr std::string_view kScoreFileName = "GP3077.SCR";
inline constexpr std::string_view kUserBackupName = "gpbak.usr";
// In the flag directory: byte u is held (shared) by the node that has player u logged in, from
// the moment he is found or made until his door ends, the entry menu included.
inline constexpr std::string_view kLoginLockName = "GPLOGIN.LCK";
// In the flag directory: the loot and weapon trades of fights.
inline constexpr std::string_view kTradeLockName = "GPTRADE.LCK";
// In the flag directory: the wake-up counters per player number (common/wake_slots.h).
inline constexpr std::string_view kWakeFileName = "GPWAKE.DAT";

// The calendar and the maintenance.
inline constexpr std::string_view kLastMaintenanceName = "GPLAST.MNT";
inline constexpr std::string_view kGameDayName = "GPGAME.DAY";
inline constexpr std::string_view kMaintFlagName = "MAINT.RUN";
inline constexpr std::string_view kMaintLockName = "MAINT.LCK";
inline constexpr std::string_view kErrorFlagName = "gperr~~~.~~~";

// Mail and news.
inline constexpr std::string_view kMailIndexName = "GP3077.MSX";
inline constexpr std::string_view kMailTextName = "GP3077.MSG";
inline constexpr std::string_view kMailIndexBackupName = "GPBACK.MSX";
inline constexpr std::string_view kMailTextBackupName = "GPBACK.MSG";
inline constexpr std::string_view kNewsTodayName = "GPNEWS.TOD";
inline constexpr std::string_view kNewsYesterdayName = "GPNEWS.YES";

// Lists and bulletins (the bulletins' names are settings; these are their defaults).
inline constexpr std::string_view kTenBestName = "GPBEST.TEN";
inline constexpr std::string_view kAnsiScoresName = "GPSCORES.ANS";
inline constexpr std::string_view kAsciiScoresName = "GPSCORES.ASC";
inline constexpr std::string_view kLogFileName = "GP3077.LOG";

// Add-on modules.
inline constexpr std::string_view kMenuModuleList = "3RDPARTY.DAT";
inline constexpr std::string_view kEventModuleList = "3RDEVENT.DAT";
inline constexpr std::string_view kAddOnMaintBatch = "3rdmnt.bat";
inline constexpr std::string_view kAddOnMaintInfo = "3rdmnt.inf";

// The league.
inline constexpr std::string_view kLeagueConfigName = "INTERBBS.CFG";
inline constexpr std::string_view kNodeListName = "GPNODE.LST";
inline constexpr std::string_view kNodeListTempName = "GPNODE.NEW";
inline constexpr std::string_view kLeagueMailName = "GPIBBS.MIN";
inline constexpr std::string_view kLeagueMailBackupName = "GPIBBACK.MIN";
inline constexpr std::string_view kLeagueTenBestName = "GPIBBEST.TEN";
// Exists once the league utility has sent the current list; deleting it asks for a new sending.
inline constexpr std::string_view kSentTenBestName = "SENTBEST.TEN";
inline constexpr std::string_view kSentListName = "SENTLIST.PL";
inline constexpr std::string_view kSpyIndexName = "GPIBBS.SPY";
inline constexpr std::string_view kSpyIndexTempName = "GPIBBS.TMP";
inline constexpr std::string_view kSpyDatabaseTempName = "GPSPYDB.TMP";
inline constexpr std::string_view kMessageLedgerName = "GPIBBS.IDS";
inline constexpr std::string_view kMessageLedgerTempName = "GPIBBS.IDN";
inline constexpr std::string_view kPeerLedgerName = "GPPEERS.DAT";
inline constexpr std::string_view kPeerLedgerTempName = "GPPEERS.NEW";
inline constexpr std::string_view kLeagueRunLockName = "GPIBBS.RUN";

// The files the game creates with these exact spellings; any other name keeps the spelling it is
// given (see canonicalName).
inline constexpr std::array kCanonicalFileNames = {
    kUserFileName,     kScoreFileName,        kMailIndexName,       kMailTextName,
    kConfigFileName,   kMaintFlagName,        kLastMaintenanceName, kGameDayName,
    kUserBackupName,   kMailIndexBackupName,  kMailTextBackupName,  kLeagueMailBackupName,
    kNewsTodayName,    kNewsYesterdayName,    kTenBestName,         kLeagueTenBestName,
    kSentTenBestName,  kSentListName,         kAnsiScoresName,      kAsciiScoresName,
    kLeagueMailName,   kSpyIndexName,         kSpyIndexTempName,    kNodeListName,
    kLeagueConfigName, kMenuModuleList,       kEventModuleList,     kAddOnMaintBatch,
    kAddOnMaintInfo,   kErrorFlagName,        kEnemyIndexName,      kEnemyDataName,
    kLinesFileName,    kCleanLinesFileName,   kMenusFileName,       kCleanMenusFileName,
    kInstructionsName, kCleanInstructionsName};

} // namespace gp
