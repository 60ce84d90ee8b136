// The player editor (gpedit): the sysop's door that shows one player record of the user file at
// a time, steps through the players and writes each change back at once, beside running game
// nodes and the daily maintenance.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/player_store.h"
#include "common/records.h"
#include "common/settings.h"
#include "editor/editor_options.h"
#include "editor/record_edits.h"
#include "kitlayer/kit.h"
#include "kitlayer/linux/local_name_prompt.h"

namespace gp::editor {

// What a run takes from the process around it.
struct EditorEnvironment {
  std::string gameDirectory; // the working directory
  int consoleIn = 0;         // the sysop's terminal (local name box) and the console
  int consoleOut = 1;
  int consoleErr = 2;
  bool consoleUtf8 = false;

  // From the running process: working directory, locale, descriptors 0-2.
  static EditorEnvironment fromProcess();
};

// The rows of the record screen's key tables (see the .cpp).
struct NumberField;
struct ListField;
struct RecordChange;

// One run of the editor over a started kit: the main loop and the keys.
class PlayerEditor {
public:
  PlayerEditor(Kit &kit, const Settings &settings, const std::string &gameDirectory);
  PlayerEditor(const PlayerEditor &) = delete;
  PlayerEditor &operator=(const PlayerEditor &) = delete;

  // The start checks (maintenance running, no user file) and the loop until Q; ends through
  // kitExit.
  [[noreturn]] void run();

private:
  class Hooks : public StoreHooks {
  public:
    explicit Hooks(Kit &kit) : kit_(kit) {}
    // Inside a file operation (a save and its score move) a hang-up waits for its end.
    void poll() override {
      if (store_ && store_->holdingFiles())
        kit_.kitPollInChange();
      else
        kit_.kitPoll();
    }
    void watch(const PlayerStore &store) { store_ = &store; }

  private:
    Kit &kit_;
    const PlayerStore *store_ = nullptr;
  };

  void pause();
  [[noreturn]] void quit();
  bool maintenanceRunning();
  void waitForMaintenance();
  void readRecord();
  bool playerOnline(int number);

  // The record screen's keys: the prompt (the full key set, or only the moves and Q for a
  // player a node holds), then the key's field or action.
  char askForKey();
  void chooseKey();
  void editNumber(const NumberField &field);
  void editFromList(const ListField &field);
  void changeRecord(const RecordChange &change);
  // The place of the key chosen in keys; none for Enter.
  std::optional<uint8_t> chooseFromList(std::string_view keys);
  void nextPlayer();
  void previousPlayer();
  void editName();
  void editBbsName();
  void editWinLine();
  void editLoseLine();
  void editHotel();

  // Input at a prompt; none when the answer is empty (a cancel).
  std::optional<TypedNumber> inputNumber(std::string_view prompt);
  std::optional<std::string> inputText(std::string_view prompt, int maxLength);
  std::optional<std::string> inputBbsName();
  bool askYesNo(std::string_view prompt);
  // True (told and paused) when another player than the one shown has the game name (compared
  // as the game compares names) or the BBS name.
  bool nameTaken(std::string_view name, bool bbsName);

  // Writes the change into the player's record as the user file holds it now (see the .cpp);
  // false (with a line shown) when nothing was written.
  bool save(const std::function<void(UserRecord &)> &change);

  void editPoints();
  void editAbilities();
  void editHitPoints();

  Kit &kit_;
  const Settings &settings_;
  Hooks hooks_;
  PlayerStore store_;
  int user_ = 0;     // the edited user number
  UserRecord shown_; // the record as read for the screen
};

// Runs the editor with the process's arguments (after the program name); returns its exit code.
int runEditor(std::span<const std::string> args, const EditorEnvironment &env);

} // namespace gp::editor
