// A door kit for tests: keys are scripted in, everything shown is recorded, time is a fake clock.
//
//   ScriptedKit kit;
//   Display display(kit, settings, random, kit.clock());
//   kit.queueKeys("12\r");
//   EXPECT_EQ(display.inputNumber(5, 100), 12u);
//   EXPECT_EQ(kit.text(), "12\n\r");
//
// Input: queued keys are taken in order; keys queued for a later fake time stay invisible to
// non-waiting reads until the clock reaches it. A waiting read with nothing left to come is a
// caller hanging up: the run ends with kitExit(10), which throws DoorExit, so a test never hangs.
// A non-waiting prompt loop ends the same way once the caller has been idle (fake time) for
// idleLimit with nothing left to come. Once the caller is gone, every poll ends the run (as the
// Linux kit's carrier check does), and key waits inside the exit hook or a change in progress end
// at once (Kit::answerWithoutCaller), as on the Linux kit; inside a change the run ends once it
// is complete (ChangeInProgress). Keys are matched to key sets by
// Kit::matchAnswer, the Linux kit's own rule: no mapping here that the real kit lacks.
//
// Output: output() holds every byte sent, with colour changes written as ANSI SGR sequences
// ("\x1b[0;32m"); text() holds the same without any escape sequence (plain transcript);
// colours() lists the attributes set. A small 80 x 25 screen model follows the text so that
// screen saves and restores can be checked with row(). Other kit calls are listed in calls()
// ("clear", "save", "restore", "file INTRO", "run cmd", "exit 10", ...).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kitlayer/display.h"
#include "kitlayer/kit.h"

namespace gp {

class ScriptedKit : public Kit {
public:
  ScriptedKit();

  // --- Input ---
  // Keys the caller presses, available at once and in order (after any already queued).
  void queueKeys(std::string_view keys);
  // Keys the caller presses once the fake clock has reached atMilliseconds.
  void queueKeysAt(int64_t atMilliseconds, std::string_view keys);
  // Keys already received (type-ahead): kitClearInput drops these, not the scripted ones.
  void typeAhead(std::string_view keys);
  size_t keysLeft() const { return keys_.size(); }

  // --- Output ---
  const std::string &output() const { return output_; }
  const std::string &text() const { return text_; }
  const std::vector<uint8_t> &colours() const { return colours_; }
  const std::vector<std::string> &calls() const { return calls_; }
  int polls() const { return polls_; }
  // Forgets everything recorded so far (not the screen model).
  void clearOutput();
  // Text of screen row 0..24 of the model, trailing spaces removed.
  std::string row(int index) const;
  uint8_t attributeAt(int rowIndex, int column) const;
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }

  // --- Time ---
  int64_t now() const { return now_; }
  void advance(int64_t milliseconds) { now_ += milliseconds; }
  // The fake clock for a Display.
  MonotonicClock clock() {
    return [this] { return now_; };
  }
  // Fake time a kitSleep(0) takes.
  int64_t sleepQuantum = 50;
  // Idle fake time after which a prompt with nothing more to come ends the run (errorlevel 10).
  int64_t idleLimit = 10 * 60 * 1000;

  // --- Behaviour of the other kit operations ---
  // Display files known to kitSendFile, by name (compared ignoring case; a name without
  // extension also finds NAME.ANS). Their contents are shown as sent.
  std::map<std::string, std::string> displayFiles;
  bool runCommandResult = true;
  // Stands in for the command kitRunCommand runs (a test's add-on module, say).
  std::function<void(std::string_view commandLine)> onRunCommand;
  // Errorlevel of the kitExit that ended the run, -1 while running.
  int exitLevel() const { return exitLevel_; }

  // Kit interface.
  void kitDisplay(std::string_view text) override;
  void kitPutChar(char c) override;
  void kitSendRaw(const void *data, size_t length, bool localEcho) override;
  void kitRepeat(char c, int count) override;
  void kitSetColour(uint8_t attribute) override;
  void kitDisplayEmulated(std::string_view ansi) override;
  void kitClearScreen() override;
  void kitClearToEol() override;
  void kitSetCursor(int row, int column) override;
  void kitScrollRegion(int left, int top, int right, int bottom, int lines, int flags) override;
  void kitSaveScreen(ScreenBuffer &out) override;
  void kitRestoreScreen(const ScreenBuffer &in) override;
  void kitInputString(char *buffer, int maxLength, unsigned char lowest,
                      unsigned char highest) override;
  int kitGetKey(bool wait) override;
  void kitClearInput() override;
  char kitGetAnswer(std::string_view keys) override;
  bool kitSendFile(std::string_view name) override;
  void kitSetStatusLine(int line) override;
  void kitAddPersonality(std::string_view name, int firstRow, int lastRow) override;
  void kitSetPersonality(std::string_view name) override;
  void kitDetectTerminal() override;
  void kitStart() override;
  [[noreturn]] void kitExit(int errorlevel) override;
  void kitPoll() override;
  void kitChat() override;
  void kitSleep(int milliseconds) override;
  void kitWaitForKey(int milliseconds) override;
  bool kitRunCommand(std::string_view commandLine) override;
  bool kitCallerGone() const override;
  bool kitExiting() const override { return exiting_; }
  void kitError(std::string_view message) override;

  // The caller hangs up now: the next poll or key wait ends the run (inside a change in progress,
  // once the change is complete), as on a dead line.
  void hangUp() { lineGone_ = true; }
  // The kit finds the door's end at its next poll or key wait for the reason (the time up,
  // inactivity, SIGHUP or SIGTERM, the sysop's hang-up key): from then on the run is as after
  // hangUp, with info().endReason set.
  void endAtNextPoll(EndReason reason) { endAtPoll_ = reason; }
  // A new caller on the same kit: no keys queued, nothing recorded, the line up and no exit
  // under way (the clock, the screen model and the settings stay). Lets a long-lived test world
  // play many short sessions, each starting from the same state.
  void reset();

private:
  struct Key {
    int64_t at;
    unsigned char key;
    bool typedAhead;
  };
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // Text into the recordings and the screen model.
  void emitText(std::string_view text);
  // An escape sequence into output() only, and into the model when it is one we follow.
  void emitSequence(std::string_view sequence);
  void modelPut(unsigned char c);
  void modelScroll();
  void modelAnsi(std::string_view sequence);
  // The end found at a poll or key wait, as the real kit's carrier and time checks do.
  void serviceEnd();

  std::deque<Key> keys_;
  int64_t now_ = 0;
  int64_t lastActivity_ = 0;
  std::string output_;
  std::string text_;
  std::vector<uint8_t> colours_;
  std::vector<std::string> calls_;
  int polls_ = 0;
  int exitLevel_ = -1;
  bool exiting_ = false;
  bool lineGone_ = false;
  std::optional<EndReason> endAtPoll_;

  // Screen row r of the model: the rows are a ring whose first is cells_[top_], so that a scroll
  // (a list of thousands of lines scrolls at every line) moves no cells.
  uint8_t (&cellsOf(int r))[kColumns][2] { return cells_[(top_ + r) % kRows]; }
  const uint8_t (&cellsOf(int r) const)[kColumns][2] { return cells_[(top_ + r) % kRows]; }

  uint8_t cells_[kRows][kColumns][2];
  int top_ = 0;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  uint8_t attribute_ = 0x07;
};

} // namespace gp
