// The door kit: everything the game needs from the layer that owns the caller's connection,
// the terminal emulation, the local console and the time limits. The game talks to the caller
// only through this interface (and the display layer built on it), so that the Linux kit and
// the scripted test kit are interchangeable.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kitlayer/terminal.h"

namespace gp {

// A copy of the local 80 x 25 screen: 2000 cells of (character, attribute) followed by 4 bytes of
// window and cursor data (cursor row, cursor column, current attribute, spare).
inline constexpr size_t kScreenBufferSize = 4004;
using ScreenBuffer = std::array<uint8_t, kScreenBufferSize>;

// Thrown by kitExit once the exit hooks have run; the program's entry point (or a test) catches
// it and returns the errorlevel. It is the one way a door run ends, so that every destructor on
// the way out runs and two runs can live in one test process.
struct DoorExit {
  int errorlevel;
};

// Why the door ended, as far as the kit knows: the game's own end unless the kit ended it.
enum class EndReason {
  Door,         // the game asked for the end (the caller quit, was beaten, busted, ...)
  LineLost,     // the connection closed or failed
  HangupSignal, // SIGHUP
  TermSignal,   // SIGTERM
  TimeUp,       // the caller's time for the call ran out
  Inactivity,   // no key within the inactivity timeout
};

// What the kit knows about the caller and the terminal. The game reads it and changes a few
// fields (screen length in RIP mode, the user name shown on the status line, the RIP flag).
struct KitInfo {
  Terminal terminal = Terminal::Ascii; // the caller's terminal (RIP once the game switched to it)
  int screenLength = 24;               // caller's screen rows
  bool utf8 = false;                   // code page 437 is translated to UTF-8 on the way out

  std::string userName;     // caller's name from the drop file (or the local name prompt)
  std::string bbsName;      // name of the BBS
  std::string sysopName;    // name of the sysop
  int node = 0;             // node number
  int minutesLeft = 60;     // time left for this call, counted down by the kit
  bool local = false;       // local run: the sysop plays at the console, no drop file
  bool carrierCheck = true; // false while the game waits on other nodes (maintenance wait)
  // A sysop run (maintenance, recovery) started by cron, a timer or the BBS's event: no caller.
  // Set before kitStart. Output is a plain report on standard output, errors go to standard
  // error, input is never read and a key wait is answered at once.
  bool unattended = false;
  bool statusRefresh = false; // kitRefreshStatus: redraw the local status line at the next poll
  // How the caller is connected, in words for the sysop's log ("telnet socket (DOOR32.SYS)").
  std::string connection;
  // Set by the kit when it ends the door itself (the first cause found).
  EndReason endReason = EndReason::Door;

  // What a child program run for the caller is told about the connection.
  int securityLevel = 0;    // the caller's BBS security level (local runs: the sysop's)
  std::string location;     // where the caller is from, as the drop file says
  long baudRate = 0;        // connection speed from the drop file; 0 in a local run
  int socketHandle = -1;    // socket callers: the descriptor a child program inherits, else -1
  std::string bbsDirectory; // the directory the drop file came from (the BBSDir setting)
};

// Hooks the game hands to the kit before kitStart.
struct KitHooks {
  // No drop file and no local run: print the game's message; the kit then ends with errorlevel 10.
  std::function<void()> noDropFile;
  // Called on each poll unless the game leaves it empty (NoMultitasker).
  std::function<void()> idle;
  // Called when a key is read with waiting (kitGetKey(true), kitGetAnswer, kitInputString):
  // the door may now wait for the caller as long as he likes.
  std::function<void()> keyWait;
  // Every configuration keyword the kit does not handle itself. Returns true when it was handled.
  std::function<bool(std::string_view keyword, std::string_view value)> configKeyword;
  std::function<void()> beforeShell;
  std::function<void()> afterShell;
  // The sysop started a chat; empty means the kit's own line chat.
  std::function<void()> chat;
  // The status-line personality: draws the local status area for the given mode.
  std::function<void(int mode)> statusHandler;
  // Run once by kitExit before the program ends (the game sets it after login).
  std::function<void()> exitHook;
  // Every error told with kitError, for the sysop's log.
  std::function<void(std::string_view message)> errorReported;
};

class ChangeInProgress;

class Kit {
public:
  virtual ~Kit() = default;

  KitInfo &info() { return info_; }
  const KitInfo &info() const { return info_; }
  KitHooks &hooks() { return hooks_; }

  // Formats into a 512-byte buffer and sends it; backquoted colour names such as
  // "`bright green`" switch colours (kitSetColour) and are not shown.
  void kitPrintf(const char *format, ...) __attribute__((format(printf, 2, 3)));

  // Sent unchanged to the caller and the local screen (RIP commands, newlines).
  virtual void kitDisplay(std::string_view text) = 0;
  virtual void kitPutChar(char c) = 0;
  // Bytes out unchanged; localEcho also feeds them to the local screen.
  virtual void kitSendRaw(const void *data, size_t length, bool localEcho) = 0;
  virtual void kitRepeat(char c, int count) = 0;
  // PC text attribute (low nibble foreground, high nibble background); turned into the codes of
  // the caller's terminal type, nothing for ASCII callers.
  virtual void kitSetColour(uint8_t attribute) = 0;
  // A string holding ANSI codes: sent to the caller and interpreted on the local screen.
  virtual void kitDisplayEmulated(std::string_view ansi) = 0;
  virtual void kitClearScreen() = 0;
  virtual void kitClearToEol() = 0;
  // 1-based row and column.
  virtual void kitSetCursor(int row, int column) = 0;
  virtual void kitScrollRegion(int left, int top, int right, int bottom, int lines, int flags) = 0;
  virtual void kitSaveScreen(ScreenBuffer &out) = 0;
  virtual void kitRestoreScreen(const ScreenBuffer &in) = 0;

  // Reads an edited line ended by Enter into buffer (maxLength characters at most, NUL-ended;
  // the buffer holds maxLength + 1 bytes). Only characters in [lowest, highest] are taken.
  virtual void kitInputString(char *buffer, int maxLength, unsigned char lowest,
                              unsigned char highest) = 0;
  // The next key (a byte, 1..255), or 0 at once when wait is false and none is pending.
  virtual int kitGetKey(bool wait) = 0;
  virtual void kitClearInput() = 0;
  // Waits for a key of the set (letters in either case) and returns it as the set holds it.
  virtual char kitGetAnswer(std::string_view keys) = 0;

  // Shows a display file; a name without extension picks the caller's variant among .RIP, .AVT,
  // .ANS and .ASC. Returns false when no file was found.
  virtual bool kitSendFile(std::string_view name) = 0;

  virtual void kitSetStatusLine(int line) = 0;
  void kitRefreshStatus() { info_.statusRefresh = true; }
  virtual void kitAddPersonality(std::string_view name, int firstRow, int lastRow) = 0;
  virtual void kitSetPersonality(std::string_view name) = 0;

  // Probes the caller's terminal for ANSI and RIP and updates info().
  virtual void kitDetectTerminal() = 0;
  // Reads the drop file (or sets up a local run), the configuration file and the connection.
  virtual void kitStart() = 0;
  // Runs the exit hook once, restores the terminal and throws DoorExit{errorlevel}.
  [[noreturn]] virtual void kitExit(int errorlevel) = 0;
  // Services carrier, time limit, inactivity, sysop keys and the status line; calls the idle
  // hook. May end the door through kitExit (carrier lost, time up), outside a change in progress.
  virtual void kitPoll() = 0;
  virtual void kitChat() = 0;
  // True when the last key read came from the sysop's console (the local keyboard, or a console
  // attached to a remote node) rather than from the caller's line.
  virtual bool kitLastKeyLocal() const { return info_.local; }
  // ANSI text for the sysop's console only; a remote caller sees nothing of it.
  virtual void kitLocalDisplay(std::string_view ansi) { (void)ansi; }
  // Returns after the time, polling meanwhile; 0 gives up the time slice once.
  virtual void kitSleep(int milliseconds) = 0;
  // Waits for the caller's next key for at most the time, polling meanwhile; returns as soon as
  // a key is there or nobody is left to press one. A prompt waits here between its looks for
  // notices, so a door at a prompt sleeps instead of waking every few milliseconds.
  virtual void kitWaitForKey(int milliseconds) = 0;
  // Runs the command through the command processor with the caller's connection handed to it;
  // true when it ran.
  virtual bool kitRunCommand(std::string_view commandLine) = 0;

  // True when no caller can answer any more: the line is gone, a hang-up or termination signal
  // arrived, the door's end was found inside a change in progress (kitEndPending), or the run has
  // no caller at all (unattended).
  virtual bool kitCallerGone() const = 0;
  // True once kitExit has begun (the exit hook runs).
  virtual bool kitExiting() const = 0;
  // A problem the sysop must see (a file that could not be written): shown to the caller, and
  // in an unattended run written to standard error. Counted in errorsReported().
  virtual void kitError(std::string_view message);
  int errorsReported() const { return errorsReported_; }

  // The key of the set that a key answers, as kitGetAnswer takes it: the key itself, a letter
  // in the other case, DEL (0x7F) for Backspace; 0 when the key answers nothing in the set.
  static char matchAnswer(int key, std::string_view keys);
  // The answer of a key wait that nobody can answer (kitCallerGone()). Outside the exit hook and
  // any change in progress a caller's run ends here (kitExit(10)); inside them, and in an
  // unattended run, the wait ends at once with Enter when the set holds it, else N (declining),
  // else the set's first key (inside a change, the end is taken once the change is complete).
  char answerWithoutCaller(std::string_view keys);

  // kitPoll inside a change in progress of its own: for the waits inside a file operation, whose
  // end a hang-up must not cut short.
  void kitPollInChange();
  // True while a change made of several steps is under way (see ChangeInProgress).
  bool kitChangeInProgress() const { return changesInProgress_ > 0; }
  // True once the kit found the door's end (the line lost, SIGHUP or SIGTERM, the time up,
  // inactivity, the sysop's hang-up key) inside a change in progress and put it off.
  bool kitEndPending() const { return endPending_; }

protected:
  // The kit found a reason to end the door: it ends now (kitExit(10)), or, while a change is in
  // progress, the end is noted and taken by takePendingEnd once the last change is complete.
  void endOrDefer();
  // An end put off until no change is in progress is taken now (kitExit(10)). The kits call it
  // first in every poll and key wait.
  void takePendingEnd();

  KitInfo info_;
  KitHooks hooks_;
  int errorsReported_ = 0;

private:
  friend class ChangeInProgress;
  int changesInProgress_ = 0;
  bool endPending_ = false;
};

// A change made of several steps that must not be cut short by the door's end: a file operation,
// a module's take-back, a fight's settlement, a save with its score move. While one is open,
// whatever would end the door (the line lost, SIGHUP or SIGTERM, the time up, inactivity, the
// sysop's hang-up key) is noted instead, a key wait meanwhile is answered as one without a caller
// (Kit::answerWithoutCaller), and the change runs to its end; the door then leaves through its
// exit hook at the kit's first poll or key wait after the last open change is closed (changes
// nest). Open one around file work and the steps of a change only, never around a wait for
// another node: the door's end waits for it.
class ChangeInProgress {
public:
  explicit ChangeInProgress(Kit &kit) : kit_(kit) { ++kit_.changesInProgress_; }
  ~ChangeInProgress() { --kit_.changesInProgress_; }
  ChangeInProgress(const ChangeInProgress &) = delete;
  ChangeInProgress &operator=(const ChangeInProgress &) = delete;

private:
  Kit &kit_;
};

// PC attribute of a kit colour name such as "bright green" or "blue on white"; -1 if unknown.
int kitColourAttribute(std::string_view name);

} // namespace gp
