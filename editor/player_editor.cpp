#include "editor/player_editor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "common/ascii_case.h"
#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/key_table.h"
#include "common/record_file.h"
#include "common/user_lookup.h"
#include "editor/record_screen.h"
#include "kitlayer/display.h"
#include "kitlayer/linux/linux_kit.h"

namespace gp::editor {
namespace {

namespace fs = std::filesystem;

constexpr int kNameLength = 24;   // name: 25 bytes with its NUL
constexpr int kSayingLength = 40; // win and lose lines: 41 bytes
constexpr size_t kBbsNameLength = 35;
constexpr int kMaintenancePollMs = 100;

constexpr std::string_view kFullMenuKeys = "1234567890ABCDEFGHIJKLMNOPR[]XQ*";
constexpr std::string_view kOnlineMenuKeys = "[]Q";

const char *const kNoAccess = "Unable to access the user file.\n\r";

// A game name as players are told apart: without colour codes and outer spaces, in lower case.
std::string comparableName(std::string_view name) {
  std::string text = stripCodes(name);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  return asciiLowerCase(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

bool samePlayer(const UserRecord &a, const UserRecord &b) {
  return a.name.view() == b.name.view() && a.bbsName.view() == b.bbsName.view();
}

} // namespace

EditorEnvironment EditorEnvironment::fromProcess() {
  EditorEnvironment env;
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  env.gameDirectory = ec ? fs::path(".").string() : here.string();
  env.consoleUtf8 = environmentIsUtf8();
  return env;
}

PlayerEditor::PlayerEditor(Kit &kit, const Settings &settings, const std::string &gameDirectory)
    : kit_(kit), settings_(settings), hooks_(kit), store_(settings, gameDirectory, &hooks_) {
  // The editor has no player of its own: the store neither waits for the maintenance at its
  // opens (the editor shows its own wait) nor takes up notices.
  store_.setUserNumber(kNobody);
  store_.setBusy(true);
  hooks_.watch(store_);
}

void PlayerEditor::pause() {
  kit_.kitPrintf("\n\r`bright red`Smack [ENTER] to go on.");
  kit_.kitGetAnswer("\r\n");
}

void PlayerEditor::quit() {
  kit_.kitExit(10);
  // kitExit throws DoorExit and never returns.
  __builtin_unreachable();
}

bool PlayerEditor::maintenanceRunning() { return nameExists(store_.flagDir(), kMaintFlagName); }

void PlayerEditor::waitForMaintenance() {
  store_.enterFlagDir();
  if (maintenanceRunning()) {
    kit_.kitPrintf("\n\r\n\r`bright`Please wait while maintanance runs on another node....");
    // kitSleep polls the kit: a hang-up ends the wait and the run.
    while (maintenanceRunning())
      kit_.kitSleep(kMaintenancePollMs);
    kit_.kitPrintf("\n\rThanks For Waiting....\n\r");
  }
  store_.enterGameDir();
}

bool PlayerEditor::playerOnline(int number) { return heldByNode(store_.holderOf(number)); }

void PlayerEditor::readRecord() {
  waitForMaintenance();
  std::optional<File> users = store_.openShared(kUserFileName, OpenMode::kRead);
  if (!users) {
    kit_.kitDisplay(kNoAccess);
    pause();
    quit();
  }
  users->yieldAfterTransfer = false;
  const int64_t count = recordCount<UserRecord>(*users);
  if (count == 0) {
    users->close();
    kit_.kitPrintf("\n\r`bright`The user file holds no players yet.\n\r");
    pause();
    quit();
  }
  // Past the last record (the file may also have shrunk since): the last one.
  if (user_ >= count)
    user_ = static_cast<int>(count - 1);
  if (auto record = readRecordAt<UserRecord>(*users, user_)) {
    // A node that died left the player's newest state in its snapshot: that is the player
    // shown, and the one a save changes.
    shown_ = store_.deadNodeSnapshot(user_, *record).value_or(*record);
  }
}

std::optional<TypedNumber> PlayerEditor::inputNumber(std::string_view prompt) {
  kit_.kitPrintf("%.*s", static_cast<int>(prompt.size()), prompt.data());
  char buffer[kNumberDigits + 1] = {};
  kit_.kitInputString(buffer, kNumberDigits, '0', '9');
  return TypedNumber::parse(buffer);
}

std::optional<std::string> PlayerEditor::inputText(std::string_view prompt, int maxLength) {
  kit_.kitPrintf("%.*s", static_cast<int>(prompt.size()), prompt.data());
  char buffer[kSayingLength + 1] = {};
  kit_.kitInputString(buffer, std::min(maxLength, kSayingLength), 32, 255);
  if (buffer[0] == '\0')
    return std::nullopt;
  return std::string(buffer);
}

std::optional<std::string> PlayerEditor::inputBbsName() {
  kit_.kitPrintf("\n\r\n\r`bright`Input the new USER BBS name, ENTER to abort:");
  std::string typed;
  bool capitalNext = true;
  while (typed.size() < kBbsNameLength) {
    const int key = kit_.kitGetKey(true);
    if (key == '\r' || key == '\n')
      break;
    if (key == '\b' || key == 0x7f) {
      if (!typed.empty()) {
        typed.pop_back();
        kit_.kitDisplay("\b \b");
      }
      capitalNext = typed.empty() || typed.back() == ' ';
      continue;
    }
    if (key < 0x20 || key > 0x7e)
      continue;
    const char c = static_cast<char>(capitalNext ? std::toupper(key) : std::tolower(key));
    typed += c;
    kit_.kitPutChar(c);
    capitalNext = c == ' ';
  }
  const size_t first = typed.find_first_not_of(' ');
  if (first == std::string::npos)
    return std::nullopt;
  return typed.substr(first, typed.find_last_not_of(' ') - first + 1);
}

bool PlayerEditor::askYesNo(std::string_view prompt) {
  kit_.kitPrintf("%.*s", static_cast<int>(prompt.size()), prompt.data());
  const char answer = kit_.kitGetAnswer("YN");
  kit_.kitPutChar(answer);
  return answer == 'Y';
}

// Saving: after the maintenance wait, through the store's guarded write of another player's
// record: it must still be the player shown (a maintenance may have renumbered the players since:
// he is then looked up by BBS name) and no node may hold him; the change is made to his record
// as it is now (or to a dead node's snapshot of him, his newest state), so nothing another
// program wrote meanwhile is lost. His score entry follows when anything it holds changed.
bool PlayerEditor::save(const std::function<void(UserRecord &)> &change) {
  waitForMaintenance();
  int number = user_;
  const PlayerStore::StoredChange outcome =
      store_.changeStoredPlayer(user_, shown_, change, nullptr, &number);
  store_.enterGameDir();
  const char *trouble = nullptr;
  switch (outcome) {
  case PlayerStore::StoredChange::kWritten:
    user_ = number;
    return true;
  case PlayerStore::StoredChange::kNotThere:
    trouble = "\n\r\n\r`bright`The player is no longer where he was in the user file; nothing "
              "was saved.\n\r";
    break;
  case PlayerStore::StoredChange::kOnline:
    trouble = "\n\r\n\r`bright`The player came online; nothing was saved.\n\r";
    break;
  case PlayerStore::StoredChange::kFailed:
    trouble = "Unable to update user record file.\n\r";
    break;
  }
  kit_.kitPrintf("%s", trouble);
  pause();
  return false;
}

bool PlayerEditor::nameTaken(std::string_view name, bool bbsName) {
  std::optional<int> holder;
  {
    waitForMaintenance();
    std::optional<File> users = store_.openShared(kUserFileName, OpenMode::kRead);
    if (!users)
      return false; // the save that follows tells
    FixedText<36> storedBbs;
    storedBbs.set(name);
    const std::string wanted = comparableName(name);
    std::vector<UserRecord> block;
    int number = 0;
    while (!holder && readRecords(*users, kRecordsPerTransfer, block) > 0) {
      for (const UserRecord &r : block) {
        const bool same = bbsName ? r.bbsName.view() == storedBbs.view()
                                  : comparableName(r.name.view()) == wanted;
        if (same && !samePlayer(r, shown_)) {
          holder = number;
          break;
        }
        ++number;
      }
    }
  }
  if (!holder)
    return false;
  kit_.kitPrintf("\n\r\n\r`bright`Another player has that name already!");
  pause();
  return true;
}

void PlayerEditor::editPoints() {
  if (askYesNo("\n\n\r`bright`Display Level/Minimum Points Table? (Y/N):"))
    showLevelTable(kit_);
  const std::optional<TypedNumber> typed =
      inputNumber("\n\r`bright`Enter amount of points, ENTER to abort:");
  if (!typed)
    return;
  const uint32_t points = typed->asUnsigned32();
  if (points == shown_.points)
    return;
  save([points](UserRecord &r) {
    if (r.points != points)
      setPoints(r, points);
  });
}

void PlayerEditor::editHitPoints() {
  const std::optional<TypedNumber> hitPoints =
      inputNumber("\n\r\n\r`bright`Enter hitpoints, ENTER to abort:");
  const std::optional<TypedNumber> maximum =
      inputNumber("\n\r\n\r`bright`Enter maximum hitpoints, ENTER to abort:");
  if (!hitPoints && !maximum)
    return;
  std::optional<int32_t> hp, max;
  if (hitPoints)
    hp = hitPoints->asSigned32();
  if (maximum)
    max = maximum->asSigned32();
  save([hp, max](UserRecord &r) { setHitPoints(r, hp, max); });
}

void PlayerEditor::editAbilities() {
  struct Ability {
    const char *prompt;
    uint8_t UserRecord::*field;
  };
  constexpr Ability kAbilities[] = {
      {"\n\r\n\r`bright`Enter the Throwing Ability (0-100), ENTER to abort:",
       &UserRecord::throwing},
      {"\n\r\n\r`bright`Enter the Kicking Ability (0-100), ENTER to abort:", &UserRecord::kicking},
      {"\n\r\n\r`bright`Enter the Punching Ability (0-100), ENTER to abort:",
       &UserRecord::punching},
  };
  for (const Ability &ability : kAbilities) {
    const std::optional<TypedNumber> typed = inputNumber(ability.prompt);
    if (!typed)
      continue;
    const uint8_t value = abilityFrom(*typed);
    const auto field = ability.field;
    if (!save([value, field](UserRecord &r) { r.*field = value; }))
      return;
  }
}

// A field typed as a number: the prompt, and the rule that puts the number into the record;
// refusal, when set, gives the reason the field is not edited for the record shown (or none).
struct NumberField {
  char key = 0;
  const char *prompt = nullptr;
  void (*apply)(UserRecord &, const TypedNumber &) = nullptr;
  const char *(*refusal)(const UserRecord &) = nullptr;
};

// A field chosen from a list: the list shown, its keys, the rule for the place of the key
// chosen in them.
struct ListField {
  char key = 0;
  void (*showList)(Kit &) = nullptr;
  std::string_view keys;
  void (*apply)(UserRecord &, uint8_t) = nullptr;
};

// A change of the record made at once, or once the question (when set) is answered Y.
struct RecordChange {
  char key = 0;
  const char *question = nullptr;
  void (*apply)(UserRecord &) = nullptr;
};

namespace {

const char *unlessAddicted(const UserRecord &r) {
  return r.drug >= kFirstAddictiveDrug ? nullptr : "Player not using addictive drug!";
}

const char *unlessDiseased(const UserRecord &r) {
  return r.disease != 0 ? nullptr : "Player is healthy!";
}

constexpr NumberField kNumberFields[] = {
    {.key = '6',
     .prompt = "\n\r\n\r`bright`Enter fights left, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.fightsLeft = n.lowByte; }},
    {.key = 'A',
     .prompt = "\n\r\n\r`bright`Enter days since laid, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.daysSinceLaid = n.asSigned16(); }},
    {.key = 'B',
     .prompt = "\n\r\n\r`bright`Enter sex turns left, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.sexTurns = n.limitedTo(255); }},
    {.key = 'C',
     .prompt = "\n\r\n\r`bright`Enter # of condoms, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.condoms = n.asSigned16(); }},
    {.key = 'D',
     .prompt = "\n\r\n\r`bright`Enter # of rocks, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.rocks = n.lowByte; }},
    {.key = 'G',
     .prompt = "\n\r\n\r`bright`Enter # of drug hits, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.drugHits = n.asSigned16(); }},
    {.key = 'H',
     .prompt = "\n\r\n\r`bright`Enter the drug high, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.high = n.limitedTo(100); }},
    {.key = 'I',
     .prompt = "\n\r\n\r`bright`Enter the drug addiction, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.addiction = n.limitedTo(100); },
     .refusal = unlessAddicted},
    {.key = 'J',
     .prompt = "\n\r\n\r`bright`Enter the days since last hit, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.daysSinceHit = n.asSigned16(); },
     .refusal = unlessAddicted},
    {.key = 'M',
     .prompt = "\n\r\n\r`bright`Enter amount of money at hand, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.money = n.asUnsigned32(); }},
    {.key = 'N',
     .prompt = "\n\r\n\r`bright`Enter amount of money in bank, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.bank = n.asUnsigned32(); }},
    {.key = 'O',
     .prompt = "\n\r\n\r`bright`Enter hunger, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.hunger = n.limitedTo(100); }},
    {.key = 'R',
     .prompt = "\n\r\n\r`bright`Enter the infection, ENTER to abort:",
     .apply = [](UserRecord &r, const TypedNumber &n) { r.infection = n.limitedTo(100); },
     .refusal = unlessDiseased},
};

constexpr ListField kListFields[] = {
    {.key = '1',
     .showList = showIdentityChoices,
     .keys = "12345",
     .apply =
         [](UserRecord &r, uint8_t identity) {
           r.identity = identity;
           setPoints(r, r.points);
         }},
    {.key = '8',
     .showList = showWeaponChoices,
     .keys = "XABCDEFGHIJK",
     .apply = [](UserRecord &r, uint8_t weapon) { r.weapon = weapon; }},
    {.key = 'F', .showList = showDrugChoices, .keys = "123456", .apply = setDrug},
    {.key = 'P',
     .showList = showDiseaseChoices,
     .keys = "12345",
     .apply = [](UserRecord &r, uint8_t disease) { r.disease = disease; }},
};

constexpr RecordChange kRecordChanges[] = {
    {.key = '*',
     .question = "\n\r\n\r`bright`New day for Player?(Y/N):",
     .apply = [](UserRecord &r) { r.newDays = 1; }},
    {.key = 'X',
     .question = "\n\r\n\r`bright`KILL Player?(Y/N):",
     .apply = [](UserRecord &r) { r.status = kStatusDead; }},
    {.key = '4', .apply = [](UserRecord &r) { r.sex = r.sex == 0 ? 1 : 0; }},
    {.key = 'L', .apply = toggleConsciousness},
};

// The win and lose lines are typed under a ruler of their length.
constexpr const char *kWinLinePrompt =
    "\n\r`bright red`W`red`hat does the player say when he wins:\n\r"
    "|--------------------------------------|\n\r`bright green`";
constexpr const char *kLoseLinePrompt =
    "\n\r`bright red`W`red`hat does the player say when he looses:\n\r"
    "|--------------------------------------|\n\r`bright green`";

} // namespace

char PlayerEditor::askForKey() {
  if (!playerOnline(user_)) {
    kit_.kitPrintf("`bright`]`red`/`bright`[`red` - Next/Previous `bright`X`red` - Delete "
                   "`bright`*`red` - New Day `bright``red` Q - Quit\n\r");
    kit_.kitPrintf("`bright red`P`red`ress the number corresponding to what you want to change: ");
    return kit_.kitGetAnswer(kFullMenuKeys);
  }
  kit_.kitPrintf("`bright`]`red`/`bright`[`red` - Next/Previous  Q - Quit\n\r");
  kit_.kitPrintf("`bright`This user is online and cannot be editted!");
  return kit_.kitGetAnswer(kOnlineMenuKeys);
}

void PlayerEditor::editNumber(const NumberField &field) {
  if (field.refusal) {
    if (const char *reason = field.refusal(shown_)) {
      kit_.kitPrintf("\n\r\n\r`bright`%s", reason);
      pause();
      return;
    }
  }
  if (const std::optional<TypedNumber> typed = inputNumber(field.prompt))
    save([n = *typed, apply = field.apply](UserRecord &r) { apply(r, n); });
}

std::optional<uint8_t> PlayerEditor::chooseFromList(std::string_view keys) {
  std::string allowed(keys);
  allowed += "\r\n";
  const char c = kit_.kitGetAnswer(allowed);
  if (c == '\r' || c == '\n')
    return std::nullopt;
  kit_.kitPutChar(c);
  return static_cast<uint8_t>(keys.find(c));
}

void PlayerEditor::editFromList(const ListField &field) {
  field.showList(kit_);
  if (const std::optional<uint8_t> chosen = chooseFromList(field.keys))
    save([index = *chosen, apply = field.apply](UserRecord &r) { apply(r, index); });
}

void PlayerEditor::changeRecord(const RecordChange &change) {
  if (!change.question || askYesNo(change.question))
    save(change.apply);
}

void PlayerEditor::nextPlayer() {
  ++user_; // past the last record the next read stays on the last one
}

void PlayerEditor::previousPlayer() {
  if (user_ > 0)
    --user_;
}

void PlayerEditor::editName() {
  if (auto name = inputText("\n\r\n\r`bright`Input the new name, ENTER to abort:", kNameLength);
      name && !nameTaken(*name, false))
    save([&name](UserRecord &r) { r.name.set(*name); });
}

void PlayerEditor::editBbsName() {
  if (auto bbsName = inputBbsName(); bbsName && !nameTaken(*bbsName, true))
    save([&bbsName](UserRecord &r) { r.bbsName.set(*bbsName); });
}

void PlayerEditor::editWinLine() {
  if (auto line = inputText(kWinLinePrompt, kSayingLength))
    save([&line](UserRecord &r) { r.winLine.set(*line); });
}

void PlayerEditor::editLoseLine() {
  if (auto line = inputText(kLoseLinePrompt, kSayingLength))
    save([&line](UserRecord &r) { r.loseLine.set(*line); });
}

void PlayerEditor::editHotel() {
  showHotelChoices(kit_);
  const std::optional<uint8_t> hotel = chooseFromList("1234");
  if (!hotel)
    return;
  std::optional<uint8_t> days;
  if (*hotel != 0) {
    if (auto typed = inputNumber("\n\r\n\r`bright`How long is it paid for, ENTER to abort:"))
      days = typed->limitedTo(255);
  }
  save([h = *hotel, days](UserRecord &r) { setHotel(r, h, days); });
}

// A key of the record screen: a field of one of the tables, or an action of its own.
void PlayerEditor::chooseKey() {
  struct Action {
    char key;
    void (PlayerEditor::*run)();
  };
  static constexpr Action kActions[] = {
      {.key = ']', .run = &PlayerEditor::nextPlayer},
      {.key = '[', .run = &PlayerEditor::previousPlayer},
      {.key = 'Q', .run = &PlayerEditor::quit},
      {.key = '2', .run = &PlayerEditor::editName},
      {.key = '3', .run = &PlayerEditor::editBbsName},
      {.key = '5', .run = &PlayerEditor::editPoints},
      {.key = '7', .run = &PlayerEditor::editHitPoints},
      {.key = '9', .run = &PlayerEditor::editWinLine},
      {.key = '0', .run = &PlayerEditor::editLoseLine},
      {.key = 'E', .run = &PlayerEditor::editAbilities},
      {.key = 'K', .run = &PlayerEditor::editHotel},
  };
  const char key = askForKey();
  if (const NumberField *field = rowForKey(kNumberFields, key))
    editNumber(*field);
  else if (const ListField *list = rowForKey(kListFields, key))
    editFromList(*list);
  else if (const RecordChange *change = rowForKey(kRecordChanges, key))
    changeRecord(*change);
  else if (const Action *action = rowForKey(kActions, key))
    (this->*action->run)();
}

void PlayerEditor::run() {
  store_.enterFlagDir();
  if (maintenanceRunning()) {
    kit_.kitPrintf("\n\r\n\r`bright red`W`red`ell the mantanace is running on some other node so "
                   "please come\n\r");
    kit_.kitPrintf("back later, or if this is a single node bbs, notify the sysop because\n\r");
    kit_.kitPrintf("then he should delete the MAINT.RUN flag file....");
    pause();
    quit();
  }
  store_.enterGameDir();
  if (!nameExists(store_.gameDir(), kUserFileName)) {
    kit_.kitPrintf("\n\r`bright`NO user File!!!!\n\r");
    quit();
  }
  for (;;) {
    readRecord();
    kit_.kitClearScreen();
    showRecord(kit_, shown_);
    chooseKey();
  }
}

int runEditor(std::span<const std::string> args, const EditorEnvironment &env) {
  std::string error;
  const std::optional<EditorOptions> options = parseEditorOptions(args, error);
  if (!options) {
    writeAll(env.consoleErr, "gpedit: " + error + "\n");
    return 10;
  }
  std::string localName;
  if (options->local) {
    const LocalNameAnswer answer =
        askLocalName(env.consoleIn, env.consoleOut, env.consoleUtf8, kEditorLocalNameTitle);
    if (answer.outcome == LocalNameOutcome::InputClosed)
      writeAll(env.consoleErr, "gpedit: the local name prompt got no name: its input ended\n");
    if (answer.outcome != LocalNameOutcome::Name)
      return 10;
    localName = answer.name;
  }

  Settings settings;
  LinuxKitOptions kitOptions;
  kitOptions.local = options->local;
  kitOptions.dropDirectory = options->dropDirectory;
  kitOptions.node = options->node.value_or(-1);
  kitOptions.configFile = options->configFile;
  kitOptions.setBaudFromDropFile = options->setBaudFromDropFile;
  kitOptions.directVideo = options->directVideo;
  kitOptions.gameDirectory = env.gameDirectory;
  kitOptions.localUserName = localName;
  kitOptions.inputFd = env.consoleIn;
  kitOptions.outputFd = env.consoleOut;
  try {
    LinuxKit kit(std::move(kitOptions));
    const int console = env.consoleOut;
    kit.hooks().noDropFile = [console] {
      writeAll(console, "\nGrimport 3077 Player Editor - No dropfile found!\n"
                        "To start in Local mode type:\nGPEDIT -L\n");
    };
    kit.hooks().configKeyword = [&settings](std::string_view keyword, std::string_view value) {
      return applyEditorKeyword(settings, keyword, value);
    };
    kit.kitStart();
    if (settings.pollingValue > 0)
      kit.hooks().idle = [] { releaseTimeSlice(); };

    std::error_code ec;
    PlayerEditor editor(kit, settings, env.gameDirectory);
    if (!fs::is_directory(PlayerStore(settings, env.gameDirectory).flagDir(), ec)) {
      kit.kitDisplay("\n\rThe FlagDirectory of the configuration does not exist: ");
      kit.kitDisplay(settings.flagDirectory);
      kit.kitDisplay("\n\r");
      writeAll(env.consoleErr, "gpedit: the FlagDirectory of the configuration does not exist: " +
                                   settings.flagDirectory + "\n");
      kit.kitExit(10);
    }
    editor.run();
  } catch (const DoorExit &exit) {
    return exit.errorlevel;
  }
  return 10;
}

} // namespace gp::editor
