// The numbered lines of the line text files (LINES.DAT and its clean and RIP variants), by
// name: the game and its tests say which line they mean by what it says. A line N is the N-th
// line of the file; the sysop may reword any of them, so code never relies on a line's text.
#pragma once

namespace gp {

// The door's start, waits, notices and end.
inline constexpr int kLinePressEnter = 1;
inline constexpr int kLineLoadingMenus = 2;
inline constexpr int kLineMailboxCheck = 3;
inline constexpr int kLineMaintenanceWait = 4;
inline constexpr int kLineMaintenanceDone = 5;
inline constexpr int kLineHotelStayEnded = 6;
inline constexpr int kLineIncoming = 7;
inline constexpr int kLineNoticeSeparator = 8;
inline constexpr int kLineWritingBulletins = 9;
inline constexpr int kLineBulletinsDone = 10;

// Progress of the daily maintenance and the crash recovery.
inline constexpr int kLineMaintenance = 11;
inline constexpr int kLineCheckingDate = 12;
inline constexpr int kLineDayCounterMoved = 13;
inline constexpr int kLineRebuildingPlayers = 14;
inline constexpr int kLinePlayersDone = 15;
inline constexpr int kLineSortingScores = 16;
inline constexpr int kLineScoresDone = 17;
inline constexpr int kLinePurgingMail = 18;
inline constexpr int kLineMarkingMail = 19;
inline constexpr int kLineCompactingMail = 20;
inline constexpr int kLineMailDone = 21;
inline constexpr int kLineExtraJobs = 22;
inline constexpr int kLineRunningExtraJob = 23;
inline constexpr int kLineRecovery = 24;
inline constexpr int kLineRecoveryRebuild = 25;
inline constexpr int kLineRecoveryDone = 26;
// The recovery's sort line comes after its done line, 26, so the numbers give places in the file
// and not an order of display.
inline constexpr int kLineRecoverySort = 27;

// The name menu.
inline constexpr int kLineNameMenuTitle = 28;
inline constexpr int kLineNameMenuName = 29;
inline constexpr int kLineNameMenuWinSaying = 30;
inline constexpr int kLineNameMenuLoseSaying = 31;
inline constexpr int kLineNameMenuRule = 32;
inline constexpr int kLineNameMenuChoose = 33;

// The game day and the time left in the prompt.
inline constexpr int kLineGameDay = 34;
// Names ending in End mark the closing piece of a text whose opening piece is a line before it,
// here 34. The two are separate lines so that a value can be put between them, and rewording one
// calls for a look at the other.
inline constexpr int kLineGameDayEnd = 35;
inline constexpr int kLineMinutesBefore = 36;
// With 36 this frames the minutes left in the prompt: the text before the number and the text
// after it.
inline constexpr int kLineMinutesAfter = 37;

// The status screen: its labels and names (the cached lines).
inline constexpr int kLineStatusLevel = 38;
// Only two of the status labels stand here. The others are at 270 to 293 and at 433 to 436, so the
// labels cannot be reached by counting on from 38.
inline constexpr int kLineStatusSex = 39;

// Death.
inline constexpr int kLineDeathTitle = 40;
inline constexpr int kLineDeathCause = 41;
// From here each cause of death is followed by its story: 42 and 43, 44 and 45, 46 with 47 and 48,
// 49 and 50. Disease has two stories, by sex, so cause plus one finds only the male one there.
inline constexpr int kLineDeathOverdose = 42;
inline constexpr int kLineOverdoseStory = 43;
inline constexpr int kLineDeathHunger = 44;
inline constexpr int kLineHungerStory = 45;
inline constexpr int kLineDeathDisease = 46;
inline constexpr int kLineDiseaseStoryMale = 47;
inline constexpr int kLineDiseaseStoryFemale = 48;
inline constexpr int kLineDeathSuicide = 49;
inline constexpr int kLineSuicideStory = 50;
inline constexpr int kLineDeathGoodbye = 51;

// The main menu, the display mode, winning and hotel stays.
inline constexpr int kLineHungry = 52;
inline constexpr int kLineStarving = 53;
inline constexpr int kLineSuicideQuestion = 54;
// The display modes are not one run: expert and regular are 55 and 56, novice is 341. A mode's
// line has to be chosen by name, not by adding to a base.
inline constexpr int kLineModeExpert = 55;
inline constexpr int kLineModeRegular = 56;
inline constexpr int kLineQuitQuestion = 57;
inline constexpr int kLineNeedBomb = 58;
inline constexpr int kLineWinQuestion = 59;
inline constexpr int kLineLevelUp = 60; // the level-up announcement (a pop-up in RIP mode)
inline constexpr int kLineStillBooked = 61;
inline constexpr int kLineGiveUpNights = 62;
inline constexpr int kLineKeepRoom = 63;
inline constexpr int kLineCheckIn = 64;
inline constexpr int kLineNewsChoice = 65;

// The arms dealer.
inline constexpr int kLinePriceList = 66;
inline constexpr int kLineBuyWhich = 67;
inline constexpr int kLineBombWarning = 68;
// A second line of the same warning, numbered right after the first. Other texts of two lines are
// named in the same way, such as 111 and 112, 125 and 126, 137 and 138.
inline constexpr int kLineBombWarning2 = 69;
inline constexpr int kLineTradeIn = 70;
inline constexpr int kLineSold = 71;
inline constexpr int kLineCannotAfford = 72;
inline constexpr int kLineBuyOffer = 73;
inline constexpr int kLineBought = 74;
// Closes the text that 74 opens, as 79 does for a question.
inline constexpr int kLineBoughtEnd = 75;
inline constexpr int kLineNothingToSell = 76;
inline constexpr int kLineSellOffer = 77;
inline constexpr int kLineSellFor = 78;
// The name ties this ending to no single question, so look up its uses before rewording it to suit
// one of them.
inline constexpr int kLineQuestionEnd = 79;

// Drug hits.
inline constexpr int kLineNoHitsLeft = 80;
inline constexpr int kLineHighEnough = 81;
inline constexpr int kLineTakeHit = 82;
inline constexpr int kLineNowHigh = 83;
// Closing piece for 83.
inline constexpr int kLineNowHighEnd = 84;
inline constexpr int kLineAddicted = 85;

// The clinic: cures, rehab and hit points.
inline constexpr int kLineCureNothing = 86;
inline constexpr int kLineCurePrice = 87;
// Closing piece for 87. The clinic's lines fall into three runs: cures at 86 to 94, rehab at 95 to
// 99 and hit points at 100 to 105.
inline constexpr int kLineCurePriceEnd = 88;
inline constexpr int kLineInfected = 89;
inline constexpr int kLineFullCure = 90;
inline constexpr int kLineCureCovers = 91;
inline constexpr int kLineCureHowMuch = 92;
inline constexpr int kLineEnterGives = 93;
inline constexpr int kLineCured = 94;
inline constexpr int kLineNoRehab = 95;
inline constexpr int kLineRehabPrice = 96;
inline constexpr int kLineRehabQuestion = 97;
inline constexpr int kLineRehabTooDear = 98;
inline constexpr int kLineRehabDone = 99;
inline constexpr int kLineHealthy = 100;
inline constexpr int kLineHealAll = 101;
inline constexpr int kLineCashCovers = 102;
// Closing piece for 102, which belongs to the hit points; the cures have their own line about what
// the cash covers, 91.
inline constexpr int kLineCashCoversEnd = 103;
inline constexpr int kLineHealHowMany = 104;
inline constexpr int kLineHealed = 105;

// Food.
inline constexpr int kLineNotHungry = 106;
inline constexpr int kLineMealPrice = 107;
inline constexpr int kLineMealQuestion = 108;
inline constexpr int kLineMealTooDear = 109;
inline constexpr int kLineMealEaten = 110;
inline constexpr int kLineCheapFood = 111;
// Second line of the text that starts at 111.
inline constexpr int kLineCheapFood2 = 112;
inline constexpr int kLineTooSmallTime = 113;
inline constexpr int kLineStealFood = 114;
inline constexpr int kLineStoleFood = 115;
inline constexpr int kLineCaughtEating = 116;

// Points earned, sex and propositions.
inline constexpr int kLinePointsEarned = 117;
inline constexpr int kLineNoSexTurns = 118;
inline constexpr int kLineLurk = 119;
inline constexpr int kLineRapeMale = 120;
inline constexpr int kLineRapeFemale = 121;
inline constexpr int kLineRapeFailed = 122;
// Texts that differ by sex take two neighbouring lines, the male one first, here 123 and 124. The
// same order holds for 47 and 48, 120 and 121, 130 and 131, and for the names at 367 and 368.
inline constexpr int kLinePickUpMale = 123;
inline constexpr int kLinePickUpFemale = 124;
inline constexpr int kLineNoLuck = 125;
inline constexpr int kLineNoLuck2 = 126;
inline constexpr int kLinePaidPrice = 127;
inline constexpr int kLinePaidQuestion = 128;
inline constexpr int kLinePaidDone = 129;
inline constexpr int kLineOfferMale = 130;
inline constexpr int kLineOfferFemale = 131;
inline constexpr int kLineOfferToWhom = 132;
inline constexpr int kLineNobodyFound = 133;
inline constexpr int kLineWriteLoveLetter = 134;
inline constexpr int kLineSent = 135;
inline constexpr int kLineSendAborted = 136;
inline constexpr int kLineAlone = 137;
inline constexpr int kLineAlone2 = 138;
inline constexpr int kLineCondomsHave = 139;
inline constexpr int kLineCondomsPrice = 140;
inline constexpr int kLineCondomsHowMany = 141;
inline constexpr int kLineCondomsNow = 142;
// Closing piece for 142, with the count between them.
inline constexpr int kLineCondomsNowEnd = 143;
inline constexpr int kLineCondomUsed = 144;
inline constexpr int kLineInfection = 145;
inline constexpr int kLineCaught = 146;

// The bank.
inline constexpr int kLineDeposit = 147;
inline constexpr int kLineYouNowHave = 148;
inline constexpr int kLineInTheBank = 149;
inline constexpr int kLineWithdraw = 150;
inline constexpr int kLineOnYou = 151;
inline constexpr int kLineRobbery = 152;
inline constexpr int kLineRobberyLoot = 153;
// Closing piece after the loot of 153. The street fights have their own pieces for loot, 216 to
// 218.
inline constexpr int kLineLootEnd = 154;
inline constexpr int kLineRobberyFailed = 155;

// The drug dealer.
inline constexpr int kLineYourDrug = 156;
inline constexpr int kLineHitPrice = 157;
inline constexpr int kLineBuyHowMany = 158;
inline constexpr int kLineHitsNow = 159;
// Closing piece for 159, in the same way as 143 for 142.
inline constexpr int kLineHitsNowEnd = 160;
inline constexpr int kLineSellPrice = 161;
inline constexpr int kLineSellHowMany = 162;
inline constexpr int kLineHookedNoSwitch = 163;
inline constexpr int kLineChooseDrug = 164;
inline constexpr int kLineChooseDrugPrompt = 165;
inline constexpr int kLineSellHitsFirst = 166;
inline constexpr int kLineNewDrug = 167;

// Login and a new character.
inline constexpr int kLineNameTaken = 168;
inline constexpr int kLineCreateQuestion = 169;
inline constexpr int kLineCreateDeclined = 170;
inline constexpr int kLineNameTitle = 171;
inline constexpr int kLineNamePrompt = 172;
inline constexpr int kLineSexPrompt = 173;
inline constexpr int kLineIdentityPrompt = 174;
inline constexpr int kLineConfirm = 175;
inline constexpr int kLineWelcome = 176;
inline constexpr int kLineStartingMoney = 177;

// Add-on modules.
inline constexpr int kLineNoModules = 178;
inline constexpr int kLineModuleKeys = 179;
inline constexpr int kLineLoadingModule = 180;

// Evil stuff and the street events.
inline constexpr int kLineNoBombsLeft = 181;
inline constexpr int kLineNoPoisonLeft = 182;
inline constexpr int kLineSomethingGoingDown = 183;
inline constexpr int kLineCar = 184;
inline constexpr int kLineBustCar = 185;
inline constexpr int kLineDrunk = 186;
inline constexpr int kLineWallet = 187;
inline constexpr int kLineGrabIt = 188;
inline constexpr int kLineWalkOn = 189;
inline constexpr int kLineSetup = 190;
inline constexpr int kLineHalfCashGone = 191;
inline constexpr int kLineCarTrashed = 192;
// Four lines, 193 to 196, of which only the first has a name. 194 to 196 are therefore taken
// although no constant shows it, and a new constant must not be given one of them.
inline constexpr int kLineVan = 193; // to 196
inline constexpr int kLineSewer = 197;
inline constexpr int kLineMuck = 198;

// Fights: the street, cops and other players.
inline constexpr int kLineClinic = 199;
inline constexpr int kLineNoFightsLeft = 200;
inline constexpr int kLineSquareOff = 201;
// Closing piece for 201.
inline constexpr int kLineSquareOffEnd = 202;
inline constexpr int kLineWeaponOfChoice = 203;
// Not the title of the park's menu, which is 353.
inline constexpr int kLineParkTitle = 204;
inline constexpr int kLineOpponentHitPoints = 205;
inline constexpr int kLineYourHitPoints = 206;
inline constexpr int kLineYourMove = 207;
inline constexpr int kLineYouHit = 208;
inline constexpr int kLineHitFor = 209;
inline constexpr int kLineDamage = 210;
inline constexpr int kLineHitsYou = 211;
inline constexpr int kLineGotAway = 212;
inline constexpr int kLineTripped = 213;
inline constexpr int kLineYouBeat = 214;
inline constexpr int kLineIntoPavement = 215;
inline constexpr int kLineLoot = 216; // "You loot $", the money, then 217 and the points, then 218
inline constexpr int kLineAndEarn = 217;
inline constexpr int kLineAndEarnEnd = 218;
inline constexpr int kLineChallengeOpen = 219;
inline constexpr int kLineOpponentLeft = 220;
inline constexpr int kLineOnlineFightTitle = 221;
inline constexpr int kLineStrikeSent = 222;
inline constexpr int kLineOpponentGone = 223;
// Closing piece for 223.
inline constexpr int kLineOpponentGoneEnd = 224;
inline constexpr int kLineWaitForOpponent = 225;
inline constexpr int kLineOpponentEscaped = 226;
inline constexpr int kLineYouWon = 227;
inline constexpr int kLineTakeWeapon = 228;
inline constexpr int kLineNewWeapon = 229;
inline constexpr int kLineSexOffer = 230;
inline constexpr int kLineOpponentTripped = 231;
inline constexpr int kLineCaughtFrom = 232;
inline constexpr int kLineAttackWhom = 233;
inline constexpr int kLinePlayerBusy = 234;
inline constexpr int kLineInModule = 235;
inline constexpr int kLineBribe = 236;
// Closing piece for 236.
inline constexpr int kLineBribeEnd = 237;
inline constexpr int kLineCantBribe = 238;
inline constexpr int kLineReallyAttack = 239;
inline constexpr int kLineSleeperTitle = 240;
inline constexpr int kLineBeggarSpotted = 241;
inline constexpr int kLineBeggarMoney = 242;
// Closing piece for 242, with the money between them.
inline constexpr int kLineBeggarMoneyEnd = 243;
inline constexpr int kLineBeggarBoxer = 244;
inline constexpr int kLineSchoolSneak = 245;
inline constexpr int kLineSchoolBurns = 246;
inline constexpr int kLineSchoolSprinklers = 247;
inline constexpr int kLineWindowsBrick = 248;
// The crimes' texts are not all in this run: a further one for the windows is 407 and one for the
// bomb is 408, both in the later group of street and shop lines.
inline constexpr int kLineWindowsCrash = 249;
inline constexpr int kLinePoisonCost = 250;
inline constexpr int kLineGoAhead = 251;
inline constexpr int kLineTooPoor = 252;
inline constexpr int kLinePoisonSneak = 253;
inline constexpr int kLinePoisonPoured = 254;
inline constexpr int kLinePoisonGuardDog = 255;
inline constexpr int kLineBombCost = 256;
inline constexpr int kLineBombSneak = 257;
inline constexpr int kLineBombExplodes = 258;
inline constexpr int kLineBombFizzles = 259;

// Cops and the street's finds.
inline constexpr int kLineWhichCop = 260;
inline constexpr int kLineOutOfLeague = 261;
// Not the title of the cop menu, which is 356.
inline constexpr int kLineCopTitle = 262;
inline constexpr int kLineWalletHolds = 263;
// Closing piece for 263, with the wallet's amount between them.
inline constexpr int kLineWalletHoldsEnd = 264;
inline constexpr int kLineYouFind = 265;
inline constexpr int kLineBucksInGutter = 266;

// The intro.
inline constexpr int kLineIntroWelcome = 267;
inline constexpr int kLineIntroChoice = 268;
inline constexpr int kLineIntroKeys = 269;

// More labels of the status screen.
inline constexpr int kLineStatusCondition = 270;
// The second run of status labels, 270 to 293, holds 24 lines without a gap. It carries on from 38
// and 39 only in meaning, not in number.
inline constexpr int kLineStatusPoints = 271;
inline constexpr int kLineStatusMoney = 272;
inline constexpr int kLineStatusFights = 273;
inline constexpr int kLineStatusBank = 274;
inline constexpr int kLineStatusHitPoints = 275;
inline constexpr int kLineStatusMaxHitPoints = 276;
inline constexpr int kLineStatusHunger = 277;
// A label only. The weapon's name is a line of its own, counted from 386: weapon 11 is 386 + 11 =
// 397. The labels for the disease, the drug and the hotel go in the same way with the name lists
// at 381, 375 and 372.
inline constexpr int kLineStatusWeapon = 278;
inline constexpr int kLineStatusWinSaying = 279;
inline constexpr int kLineStatusLoseSaying = 280;
inline constexpr int kLineStatusDaysSinceSex = 281;
inline constexpr int kLineStatusDisease = 282;
inline constexpr int kLineStatusSexTurns = 283;
inline constexpr int kLineStatusInfection = 284;
inline constexpr int kLineStatusCondoms = 285;
inline constexpr int kLineStatusDrug = 286;
inline constexpr int kLineStatusDrugHits = 287;
inline constexpr int kLineStatusHigh = 288;
inline constexpr int kLineStatusAddiction = 289;
inline constexpr int kLineStatusDaysSinceHit = 290;
inline constexpr int kLineStatusHotel = 291;
inline constexpr int kLineStatusHotelDays = 292;
inline constexpr int kLineStatusHotelPaid = 293;

// A challenge, the win, hotel nights and the ten-best lists.
inline constexpr int kLineChallenged = 294;
inline constexpr int kLineWinPoints = 295;
// Closing piece for 295.
inline constexpr int kLineWinPointsEnd = 296;
inline constexpr int kLineNightPrice = 297;
// Closing piece for 297, as 300 is for 299.
inline constexpr int kLineNightPriceEnd = 298;
inline constexpr int kLineCashPays = 299;
inline constexpr int kLineCashPaysEnd = 300;
inline constexpr int kLineHowManyNights = 301;
// These three answer to kEntered, kTooFew and kFirst of TenBestResult, but not in the enum's
// order. kFirst has the value 0 there and its line is 304, so adding the result to 302 would fetch
// the wrong text. kAlready and kFailed have no line in this group.
inline constexpr int kLineTenBestEntered = 302;
inline constexpr int kLineTenBestTooFew = 303;
inline constexpr int kLineTenBestFirst = 304;

// Mail: letters, announcements, notes and the reader.
inline constexpr int kLineLetterToWhom = 305;
inline constexpr int kLineLoveLetterTo = 306;
// Closing piece for 306, with the name between them.
inline constexpr int kLineLoveLetterToEnd = 307;
inline constexpr int kLineTypeLetter = 308;
// The announcement's text takes two lines, 309 and 310; 311 is a separate message.
inline constexpr int kLineAnnounce1 = 309;
inline constexpr int kLineAnnounce2 = 310;
inline constexpr int kLineAnnounced = 311;
inline constexpr int kLineNoteToWhom = 312;
inline constexpr int kLineNoteTitle = 313;
inline constexpr int kLineNotePrompt = 314;
inline constexpr int kLineNoteSent = 315;
inline constexpr int kLineMailFrom = 316;
inline constexpr int kLineLetterFrom = 317;
inline constexpr int kLineMailTo = 318;
inline constexpr int kLineProposes = 319;
inline constexpr int kLineProposalKeys = 320;
inline constexpr int kLineLetterKeys = 321;
inline constexpr int kLineAccepted = 322;
inline constexpr int kLineFooledAroundAsleep = 323;
inline constexpr int kLineBeatenAsleep = 324;
inline constexpr int kLineLetterDeleted = 325;
inline constexpr int kLineKeepsProposal = 326;
inline constexpr int kLineAccepting = 327;
inline constexpr int kLineAskProposal = 328;
// Closing piece for 328.
inline constexpr int kLineAskProposalEnd = 329;
inline constexpr int kLineAskQuote = 330;

// Questions, the weapon trade and fights' ends.
inline constexpr int kLineSaveAbortContinue = 331;
inline constexpr int kLineDoYouMean = 332;
inline constexpr int kLineYouHave = 333;
inline constexpr int kLineWhichWeapon = 334;
inline constexpr int kLineOfferFor = 335;
// Closing piece for 335.
inline constexpr int kLineOfferEnd = 336;
inline constexpr int kLineGaveUp = 337;
inline constexpr int kLineNotesNeedNodes = 338;
inline constexpr int kLineHadSex = 339;
// Closing piece for 339.
inline constexpr int kLineHadSexEnd = 340;

// Menu titles and display modes.
inline constexpr int kLineModeNovice = 341;
// The menu titles run from here to 356, with one exception in the middle: 352 holds keys. Counting
// menus on from 342 would therefore go wrong after 351.
inline constexpr int kLineMainTitle = 342;
inline constexpr int kLineHotelTitle = 343;
inline constexpr int kLineMailTitle = 344;
inline constexpr int kLineArmsTitle = 345;
inline constexpr int kLineHealingTitle = 346;
inline constexpr int kLineFoodTitle = 347;
inline constexpr int kLineSexTitle = 348;
inline constexpr int kLineBankTitle = 349;
inline constexpr int kLineDrugTitle = 350;
inline constexpr int kLineOtherPlacesTitle = 351;
inline constexpr int kLineOtherPlacesKeys = 352;
// The menu's title; 204 is another park title, among the fight lines.
inline constexpr int kLineParkMenuTitle = 353;
inline constexpr int kLinePlayerFightTitle = 354;
inline constexpr int kLineCrimeTitle = 355;
inline constexpr int kLineCopMenuTitle = 356;

// Online notices.
inline constexpr int kLineSentYouMail = 357;
inline constexpr int kLineAnsweredYourMail = 358;
inline constexpr int kLineReadMailNow = 359;
inline constexpr int kLineHitTheStreets = 360;
inline constexpr int kLineLeftTheGame = 361;

// The names the status screen shows.
inline constexpr int kLineFirstIdentity = 362; // identities 0..4
// The identities before it fill 362 to 366, identity 4 being 362 + 4. There is no spare line, so a
// sixth identity, or a number out of range, would show this text as its name.
inline constexpr int kLineMale = 367;
inline constexpr int kLineFemale = 368;
inline constexpr int kLineStatusAlive = 369;
inline constexpr int kLineStatusDead = 370;
inline constexpr int kLineStatusUnconscious = 371;
inline constexpr int kLineFirstHotelName = 372; // hotels 1..3

// First of the name lists (drug, disease, weapon), counted on by number.
inline constexpr int kLineFirstDrug = 375;    // drugs 0..5
// The six drugs end at 380, right before this line, and the five diseases end at 385, right before
// the weapons. An index one past the end of a list shows the first name of the next list rather
// than nothing.
inline constexpr int kLineFirstDisease = 381; // diseases 0..4
// The twelve weapons end at 386 + 11 = 397. Index 12 would give 398, the new day's text, so a
// weapon number from a file has to be checked before it is added.
inline constexpr int kLineFirstWeapon = 386;  // weapons 0..11

// The day start and its lock-outs.
inline constexpr int kLineNewDay = 398;
inline constexpr int kLineRule = 399; // under the ten-best lists and the status header
inline constexpr int kLineDead = 400;
inline constexpr int kLineOutCold = 401;
inline constexpr int kLineFightLockOut = 402;
inline constexpr int kLineWokeUp = 403;

// More street, shop and module lines.
inline constexpr int kLineCarAlarm = 406;
// The numbers 404 and 405 have no name in this list. Their places still have to exist in the text
// files, or this line and those after it would move up.
inline constexpr int kLineWindowsBulletproof = 407;
inline constexpr int kLineBombTooSmall = 408;
inline constexpr int kLinePreviousPage = 409;
inline constexpr int kLineNextPage = 410;
inline constexpr int kLineStreetGoingOn = 411;
inline constexpr int kLineCheckItOut = 412;
inline constexpr int kLineTodayEmpty = 413;
// Today's text and yesterday's are neighbours, today's first.
inline constexpr int kLineYesterdayEmpty = 414;
inline constexpr int kLineStillHigh = 415;

// Money sent by mail.
inline constexpr int kLineSendToWhom = 416;
inline constexpr int kLineSendHowMuch = 417;
inline constexpr int kLineMoneySent = 418;
inline constexpr int kLineMoneyReceived = 419;
// Closing piece for 419, with the amount between them. The next number, 421, has no constant, but
// its line has to stay in place for the numbers that follow.
inline constexpr int kLineMoneyReceivedEnd = 420;

// Street events.
inline constexpr int kLineRumours = 422; // to 424
// The rumours take three lines, 422 to 424, with a name for the first only; this is the first line
// past them.
inline constexpr int kLineTrenchCoat = 425;
inline constexpr int kLineSelling = 426;
inline constexpr int kLineCrateBuy = 427;
inline constexpr int kLineFreeHit = 428;
inline constexpr int kLineDealWorks = 429;
inline constexpr int kLineTrap = 430;
inline constexpr int kLineEveryCentGone = 431;
inline constexpr int kLineCondom = 432;

// The status screen's fighting abilities.
inline constexpr int kLineStatusRocks = 433;
// The third run of status labels, 433 to 436, goes in the order rocks, throwing, kicking,
// punching. The fight moves below are ordered otherwise, so an offset from one run does not fit
// the other.
inline constexpr int kLineStatusThrowing = 434;
inline constexpr int kLineStatusKicking = 435;
inline constexpr int kLineStatusPunching = 436;

// Training and the fight moves.
inline constexpr int kLineTrainChoice = 437; // which ability to train
inline constexpr int kLineRocksFound = 438;
// Each move has its hit line first and its miss line next: kick 439 and 440, punch 441 and 442,
// rock 443 and 444.
inline constexpr int kLineKickHit = 439;
inline constexpr int kLineKickMiss = 440;
inline constexpr int kLinePunchHit = 441;
inline constexpr int kLinePunchMiss = 442;
inline constexpr int kLineRockHit = 443;
inline constexpr int kLineRockMiss = 444;
inline constexpr int kLineNoRocks = 445;

// The league: letters, lists, spies, hitmen and attacks.
inline constexpr int kLineWriteLetter = 446;
// Separate from 18, the maintenance's line for purging the ordinary mail.
inline constexpr int kLinePurgingLeagueMail = 447;
inline constexpr int kLineWhichBbs = 448;
inline constexpr int kLineWhichPlayer = 449;
inline constexpr int kLineNoLeagueData = 450;
inline constexpr int kLinePlayersHead = 451;
inline constexpr int kLinePlayersAt = 452;
inline constexpr int kLineScoresHead = 453;
inline constexpr int kLineLeagueMenuTitle = 454;
inline constexpr int kLineNoLeagueTurns = 455;
inline constexpr int kLineSpySent = 456;
inline constexpr int kLineSpyViewHead = 457;
// The disease and the attack each have three outcomes in the same order, named, unnamed and
// missed: 458 to 460 here and 463 to 465 for the attack. The hitman's two lines lie between them.
inline constexpr int kLineDiseaseNamed = 458;
inline constexpr int kLineDiseaseUnnamed = 459;
inline constexpr int kLineDiseaseMissed = 460;
inline constexpr int kLineHitmanHired = 461;
inline constexpr int kLineHitmanBehind = 462;
inline constexpr int kLineAttackNamed = 463;
inline constexpr int kLineAttackUnnamed = 464;
inline constexpr int kLineAttackMissed = 465;
inline constexpr int kLineAttackDone = 466;
inline constexpr int kLineAttackPrice = 467;
// Follows the attack's price, 467. The hitman's price, 469, and the disease's, 471, have no ending
// of their own in this list, so look up where this one is used before wording it for attacks
// alone.
inline constexpr int kLinePriceEnd = 468;
inline constexpr int kLineHitmanPrice = 469;
inline constexpr int kLineWhichHitman = 470;
inline constexpr int kLineDiseasePrice = 471;
inline constexpr int kLineOutOfAction = 472;
inline constexpr int kLineLeagueOff = 473;

// The warning before a fight on low hit points.
inline constexpr int kLineLowHitPoints = 474;
// Closing piece for 474, with the hit points between them; the question itself is 476.
inline constexpr int kLineLowHitPointsEnd = 475;
// The highest number in use. A new text goes after it, as 477, and at the same place in each
// variant of the file, since one number serves them all.
inline constexpr int kLineFightAnyway = 476;

} // namespace gp
