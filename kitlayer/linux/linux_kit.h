// The door kit on Linux: the caller's connection (telnet socket, standard input/output or the
// local console), drop files, terminal output per caller type with a local screen model, input,
// time and inactivity limits, carrier loss, the local status area and sysop keys, running
// commands and the kit's own configuration keywords.
#pragma once

#include <signal.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kitlayer/kit.h"
#include "kitlayer/linux/connection.h"
#include "kitlayer/linux/console_input.h"
#include "kitlayer/linux/cp437.h"
#include "kitlayer/linux/drop_file.h"
#include "kitlayer/linux/screen_model.h"
#include "kitlayer/linux/sysop_console.h"
#include "kitlayer/linux/terminal_encoder.h"
#include "kitlayer/linux/terminal_replies.h"

namespace gp {

// What the start-up hands the kit from the command line.
struct LinuxKitOptions {
  bool local = false;               // -L (and the special runs): the sysop's own terminal
  std::string dropDirectory;        // -P; empty: the BBSDir setting, else the game directory
  int node = -1;                    // -N; -1: from the drop file (or the Node setting)
  std::string configFile;           // -C; empty: GP3077.CFG in the game directory if it exists
  bool setBaudFromDropFile = false; // -RDBPS: accepted; there is no serial port to set
  bool directVideo = false;         // -DV: accepted; the local screen is the terminal
  std::string gameDirectory;        // empty: the working directory
  bool verbose = false;             // dump the parsed drop file to standard error
  std::string localUserName;        // local runs: the sysop's name, if already known
  int inputFd = 0;                  // standard input/output and local mode: the descriptors
  int outputFd = 1;
  // Longest wait for the terminal's answers in kitDetectTerminal (it ends early once they came).
  int detectMilliseconds = 500;
  // The kit's clock (steady); empty: std::chrono::steady_clock. Tests pin time with it.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// The kit's time messages; a "%d" in a warning is replaced by the minutes. The game replaces
// them for RIP callers with pop-ups.
struct TimeMessages {
  std::string timeUp = "\n\r\n\rSorry, you have used up all your time for today.\n\r";
  std::string timeWarning = "\n\r\n\rWarning, only %d minute(s) remaining today!\n\r\n\r";
  std::string inactivityWarning = "\n\r\n\rWarning, inactivity timeout in %d minute(s)!\n\r\n\r";
  std::string inactivityTimeout = "\n\r\n\rInactivity timeout!\n\r";
};

enum class Utf8Mode { Auto, On, Off };

// True for the kit's own keywords of the configuration file (BBSName, TerminalUTF8, ...),
// compared ignoring case.
bool isKitKeyword(std::string_view keyword);

class LinuxKit : public Kit {
public:
  explicit LinuxKit(LinuxKitOptions options);
  ~LinuxKit() override;
  LinuxKit(const LinuxKit &) = delete;
  LinuxKit &operator=(const LinuxKit &) = delete;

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

  // Linux kit extras.
  void setTimeMessages(const TimeMessages &messages) { messages_ = messages; }
  const TimeMessages &timeMessages() const { return messages_; }
  // ANSI text for the local screen only: the console in a local run, and the screen model (a
  // remote caller sees nothing of it).
  void kitLocalDisplay(std::string_view ansi) override;
  // True when the last key came from the local console or an attached sysop console (the
  // sysop's side in a chat).
  bool kitLastKeyLocal() const override { return lastKeyLocal_; }
  bool lastKeyLocal() const { return lastKeyLocal_; }
  // A remote node offers the sysop a console on a Unix-domain socket at path (see
  // sysop_console.h). False, with the reason in `error`, when it cannot.
  bool openConsole(const std::string &path, std::string &error);
  bool consoleAttached() const { return console_.attached(); }
  // True once kitExit has begun (a further kitExit only ends the exit hook early).
  bool exiting() const { return exiting_; }
  const std::string &gameDirectory() const { return gameDirectory_; }
  // The drop file that started this run (none in local runs).
  const std::optional<DropFileInfo> &dropFile() const { return dropFile_; }
  int inactivitySeconds() const { return inactivitySeconds_; }
  // Why the connection ended ("" while it is up).
  std::string lostReason() const;

private:
  using Clock = std::chrono::steady_clock;
  struct Personality {
    std::string name;
    bool builtIn;
  };

  Clock::time_point now() const;
  // The BBS's name where the drop file gives none: the BBSName setting, else "Local BBS".
  std::string bbsNameOrDefault() const {
    return bbsNameSetting_.empty() ? "Local BBS" : bbsNameSetting_;
  }
  bool handleKitKeyword(std::string_view keyword, std::string_view value);
  void readConfiguration();
  void startLocal();
  void startUnattended();
  void startRemote();
  void installSignalHandlers();
  void beginSession();

  // Output.
  void syncEncoder();
  void toCaller(std::string_view bytes);
  void toModel(std::string_view ansi);
  void flush();
  void restoreTerminal();
  std::string formatMinutes(const std::string &message, int minutes) const;

  // Input and servicing.
  void readInput();
  void ingest(std::string_view bytes);
  // The caller's bytes as keys: UTF-8 decoded when his terminal speaks it, the terminal's replies
  // taken out (and, with flush, a reply begun but never finished given back as keys).
  std::string callerKeys(std::string &bytes, bool flush);
  void addKeys(std::string_view keys, bool local);
  void serviceConsole();
  void ingestConsole(std::string_view bytes);
  void updateConsole();
  // The status area is drawn: on the local console, or for an attached console.
  bool statusShown() const { return statusArea_ || console_.attached(); }
  std::string &statusOut() { return statusArea_ ? out_ : consoleStatusText_; }
  bool signalled() const;
  // The reason the kit ends the door for, unless one is noted already; noteEndReason picks the
  // signal or the lost line.
  void setEndReason(EndReason reason);
  void noteEndReason();
  // The caller is told why the door ends (the time up, inactivity, the sysop's hang-up key), then
  // it ends (Kit::endOrDefer).
  void endTold(std::string_view message, EndReason reason);
  void waitForCommand(pid_t pid, int watchFd);
  void endCommandGroup(pid_t group);
  void flushPendingInput();
  // Waits the time (or, untilKey, until a key is there or the caller is gone), servicing the
  // line, the time limit and the console meanwhile.
  void waitServiced(int milliseconds, bool untilKey);
  void waitForInput(int milliseconds);
  void service();
  void checkCarrier();
  void checkTime();
  void handleSysopKey(SysopKey key);
  bool inputPending() const;

  // Local status area.
  void drawStatus(int mode);
  void drawBuiltInStatus();
  void runStatusHandler(int mode);
  void activatePersonality(size_t index);
  void setupConsoleLayout();

  LinuxKitOptions options_;
  std::string gameDirectory_;
  std::optional<DropFileInfo> dropFile_;
  std::unique_ptr<Connection> connection_;

  // Kit settings from the configuration file.
  std::string bbsNameSetting_;
  std::string sysopNameSetting_;
  std::string bbsDirSetting_;
  int nodeSetting_ = -1;
  int inactivitySeconds_ = 300;
  int localMinutes_ = 60;
  Utf8Mode utf8Mode_ = Utf8Mode::Auto;

  // Output state.
  std::unique_ptr<TerminalEncoder> callerEncoder_;
  std::unique_ptr<TerminalEncoder> modelEncoder_;  // ANSI, for the screen model
  std::unique_ptr<TerminalEncoder> statusEncoder_; // ANSI, for the local status area
  ScreenModel model_;
  Cp437ToUtf8Stream utf8Out_;
  std::string out_; // code page 437 bytes for the caller, not yet sent

  // Input state.
  ConsoleKeyDecoder consoleKeys_;
  Utf8InputDecoder utf8In_;
  ReplyScanner replyScanner_;
  struct Key {
    char c;
    bool local; // typed at the sysop's console
  };
  std::deque<Key> keys_;
  std::vector<TerminalReply> replies_;
  std::vector<SysopKey> sysopKeys_;
  Clock::time_point lastInput_;
  bool lastKeyLocal_ = false;

  // Time.
  Clock::time_point lastMinuteTick_;
  Clock::time_point lastKey_;
  int lastTimeWarning_ = -1;
  bool inactivityWarned_ = false;
  TimeMessages messages_;

  // Local status area and personalities.
  bool statusArea_ = false;
  bool statusDrawing_ = false;
  int statusLine_ = 0;
  std::vector<Personality> personalities_;
  size_t activePersonality_ = 0;
  std::optional<size_t> pendingPersonality_;
  Clock::time_point lastStatusDraw_;

  // SIGPIPE (ignored), SIGHUP, SIGTERM and SIGINT, and what the program had for them before.
  static constexpr size_t kHandledSignals = 4;
  static constexpr int kSignals[kHandledSignals] = {SIGPIPE, SIGHUP, SIGTERM, SIGINT};
  struct sigaction savedActions_[kHandledSignals] = {};
  bool handlersInstalled_ = false;
  int hangupsAtStart_ = 0;
  int terminationsAtStart_ = 0;
  bool started_ = false;
  bool exiting_ = false;
  int exitLevel_ = 10;
  bool terminalRestored_ = false;
  bool inChat_ = false;

  // The sysop console of a remote node.
  ConsoleServer console_;
  ConsoleView consoleView_;
  ScreenModel consoleStatus_; // rows 24 and 25 hold the status area drawn for the console
  std::string consoleStatusText_;
  bool consoleDirty_ = false;
  ConsoleKeyDecoder consoleKeyDecoder_{true};
  ReplyScanner consoleReplies_;
  Clock::time_point consoleInputAt_;
  bool inSysopKey_ = false;
};

} // namespace gp
