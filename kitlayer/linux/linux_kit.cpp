#include "kitlayer/linux/linux_kit.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/ascii_case.h"
#include "common/config_file.h"
#include "common/decimal_text.h"
#include "common/dosfs.h"
#include "common/file_names.h"
#include "kitlayer/linux/avatar_decoder.h"

namespace gp {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Signals that end the door. A handler may only note the signal; these counters, owned by the
// kit, are the one process-wide state it keeps (a signal reaches the process, not one kit).
// Each kit remembers the counts at its start and acts at its next poll when they have moved.
struct SignalCounters {
  static volatile sig_atomic_t hangups;
  static volatile sig_atomic_t terminations;
};
volatile sig_atomic_t SignalCounters::hangups = 0;
volatile sig_atomic_t SignalCounters::terminations = 0;

extern "C" void onHangup(int) { SignalCounters::hangups = SignalCounters::hangups + 1; }
extern "C" void onTerminate(int) {
  SignalCounters::terminations = SignalCounters::terminations + 1;
}

constexpr size_t kMaxTypeAhead = 4096;   // keys kept before reading from the line pauses
constexpr size_t kMaxReplies = 16;       // terminal replies kept between probes
constexpr size_t kFlushThreshold = 8192; // buffered output sent before more is added
constexpr int kQuietMilliseconds = 40;   // a held ESC with nothing after it is the Escape key
constexpr int kYieldMilliseconds = 5;    // kitSleep(0): longest wait for input
constexpr int kStatusRows = 2;
constexpr int kConsoleRows = 25;
constexpr int kGameRows = kConsoleRows - kStatusRows;
constexpr size_t kMaxDisplayFile = 4 * 1024 * 1024;
constexpr size_t kMaxSettingLength = 80;

constexpr const char *kBuiltInLayouts[] = {"Standard", "PCBoard", "RemoteAccess", "Wildcat"};

// True when the environment names a UTF-8 character set for the terminal (LC_ALL, then
// LC_CTYPE, then LANG, as the C library looks them up).
bool localeIsUtf8() {
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = std::getenv(name);
    if (value && *value) {
      std::string v(value);
      std::transform(v.begin(), v.end(), v.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
    }
  }
  return false;
}

std::string ansiCursor(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A file name's extension (its dot included) in upper case; empty without one.
std::string upperExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : asciiUpperCase(name.substr(dot));
}

// Runs a callable when the scope ends (also when an exception such as DoorExit passes).
template <typename F> struct ScopeExit {
  F f;
  ~ScopeExit() { f(); }
};
template <typename F> ScopeExit(F) -> ScopeExit<F>;

} // namespace

LinuxKit::LinuxKit(LinuxKitOptions options)
    : options_(std::move(options)), callerEncoder_(makeEncoder(Terminal::Ascii)),
      modelEncoder_(makeEncoder(Terminal::Ansi)), statusEncoder_(makeEncoder(Terminal::Ansi)) {
  for (const char *name : kBuiltInLayouts)
    personalities_.push_back({name, true});
  hangupsAtStart_ = SignalCounters::hangups;
  terminationsAtStart_ = SignalCounters::terminations;
  const Clock::time_point t = now();
  lastInput_ = lastMinuteTick_ = lastKey_ = lastStatusDraw_ = t;
}

LinuxKit::~LinuxKit() {
  restoreTerminal();
  // The program's own signal handling comes back with the kit gone (kits end in the reverse
  // order of their start).
  if (handlersInstalled_) {
    for (size_t i = 0; i < kHandledSignals; ++i)
      sigaction(kSignals[i], &savedActions_[i], nullptr);
  }
}

LinuxKit::Clock::time_point LinuxKit::now() const {
  return options_.clock ? options_.clock() : Clock::now();
}

std::string LinuxKit::lostReason() const {
  return connection_ && connection_->lost() ? connection_->lostReason() : std::string();
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool isKitKeyword(std::string_view keyword) {
  for (std::string_view name : {"BBSName", "SysopName", "BBSDir", "Node", "InactivityTimeout",
                                "LocalTimeLimit", "TerminalUTF8"}) {
    if (equalsIgnoringCase(keyword, name))
      return true;
  }
  return false;
}

bool LinuxKit::handleKitKeyword(std::string_view keyword, std::string_view value) {
  auto text = [&](std::string &target) {
    target = std::string(value.substr(0, kMaxSettingLength));
  };
  auto number = [&](int &target, int low, int high) {
    if (std::optional<long> n = leadingNumber(value)) {
      target = static_cast<int>(std::clamp<long>(*n, low, high));
    }
  };
  if (equalsIgnoringCase(keyword, "BBSName")) {
    text(bbsNameSetting_);
  } else if (equalsIgnoringCase(keyword, "SysopName")) {
    text(sysopNameSetting_);
  } else if (equalsIgnoringCase(keyword, "BBSDir")) {
    bbsDirSetting_ = dosPathToLinux(value);
  } else if (equalsIgnoringCase(keyword, "Node")) {
    number(nodeSetting_, 0, kMaxNode);
  } else if (equalsIgnoringCase(keyword, "InactivityTimeout")) {
    number(inactivitySeconds_, 0, 24 * 3600);
  } else if (equalsIgnoringCase(keyword, "LocalTimeLimit")) {
    number(localMinutes_, 1, kMaxMinutesLeft);
  } else if (equalsIgnoringCase(keyword, "TerminalUTF8")) {
    if (equalsIgnoringCase(value, "On") || equalsIgnoringCase(value, "Yes") || value == "1") {
      utf8Mode_ = Utf8Mode::On;
    } else if (equalsIgnoringCase(value, "Off") || equalsIgnoringCase(value, "No") ||
               value == "0") {
      utf8Mode_ = Utf8Mode::Off;
    } else if (equalsIgnoringCase(value, "Auto")) {
      utf8Mode_ = Utf8Mode::Auto;
    }
  } else {
    return false;
  }
  return true;
}

void LinuxKit::readConfiguration() {
  std::string path;
  if (!options_.configFile.empty()) {
    std::optional<std::string> found = resolveTypedFile(gameDirectory_, options_.configFile);
    if (!found) {
      std::fprintf(stderr, "%s: configuration file %s not found; using the defaults\n",
                   program_invocation_short_name, options_.configFile.c_str());
      return;
    }
    path = *found;
  } else {
    std::optional<std::string> found = resolveName(gameDirectory_, kConfigFileName);
    if (!found)
      return;
    path = joinPath(gameDirectory_, *found);
  }
  bool read = readKeywordFile(path, [this](std::string_view keyword, std::string_view value) {
    if (!handleKitKeyword(keyword, value) && hooks_.configKeyword) {
      hooks_.configKeyword(keyword, value);
    }
  });
  if (!read) {
    std::fprintf(stderr, "%s: configuration file %s cannot be read; using the defaults\n",
                 program_invocation_short_name, path.c_str());
  }
}

void LinuxKit::installSignalHandlers() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction hangup = {};
  hangup.sa_handler = onHangup;
  sigemptyset(&hangup.sa_mask);
  struct sigaction terminate = {};
  terminate.sa_handler = onTerminate;
  sigemptyset(&terminate.sa_mask);
  const struct sigaction *actions[kHandledSignals] = {&ignore, &hangup, &terminate, &terminate};
  for (size_t i = 0; i < kHandledSignals; ++i) {
    sigaction(kSignals[i], actions[i], &savedActions_[i]);
  }
  handlersInstalled_ = true;
}

void LinuxKit::kitStart() {
  if (started_)
    return;
  started_ = true;
  if (options_.gameDirectory.empty()) {
    char cwd[4096];
    gameDirectory_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
  } else {
    gameDirectory_ = options_.gameDirectory;
  }
  installSignalHandlers();
  readConfiguration();
  if (info_.unattended) {
    startUnattended();
  } else if (options_.local) {
    startLocal();
  } else {
    startRemote();
  }
  beginSession();
}

void LinuxKit::startLocal() {
  auto console = std::make_unique<LocalConnection>(options_.inputFd, options_.outputFd);
  const int rows = console->consoleRows();
  connection_ = std::move(console);
  connection_->setRawMode(true);
  info_.local = true;
  info_.connection = "local console";
  info_.userName = options_.localUserName;
  info_.bbsName = bbsNameOrDefault();
  info_.sysopName = !sysopNameSetting_.empty()        ? sysopNameSetting_
                    : !options_.localUserName.empty() ? options_.localUserName
                                                      : "Sysop";
  info_.node = options_.node >= 0 ? options_.node : std::max(nodeSetting_, 0);
  info_.minutesLeft = localMinutes_;
  info_.securityLevel = kMaxSecurityLevel; // the sysop at his own console
  info_.bbsDirectory =
      !bbsDirSetting_.empty() ? joinPath(gameDirectory_, bbsDirSetting_) : gameDirectory_;
  info_.terminal = Terminal::Ansi;
  info_.utf8 = utf8Mode_ == Utf8Mode::On || (utf8Mode_ == Utf8Mode::Auto && localeIsUtf8());
  // The game keeps rows 1 to 23; the status area takes the two rows below on a console of at
  // least 25 rows.
  statusArea_ = rows >= kConsoleRows;
  info_.screenLength = statusArea_ ? kGameRows : (rows >= kMinScreenRows ? rows : 24);
  // A personality chosen before the start is activated now that there is a status area.
  if (!personalities_[activePersonality_].builtIn)
    runStatusHandler(20);
  setupConsoleLayout();
}

void LinuxKit::startUnattended() {
  connection_ = std::make_unique<ReportConnection>(options_.inputFd, options_.outputFd);
  info_.local = true;
  info_.connection = "unattended";
  info_.userName.clear();
  info_.bbsName = bbsNameOrDefault();
  info_.sysopName = sysopNameSetting_.empty() ? "Sysop" : sysopNameSetting_;
  info_.node = options_.node >= 0 ? options_.node : std::max(nodeSetting_, 0);
  info_.minutesLeft = kMaxMinutesLeft;
  info_.terminal = Terminal::Ascii;
  info_.utf8 = utf8Mode_ == Utf8Mode::On || (utf8Mode_ == Utf8Mode::Auto && localeIsUtf8());
  statusArea_ = false;
  syncEncoder();
}

void LinuxKit::setupConsoleLayout() {
  syncEncoder();
  if (statusArea_) {
    toCaller("\x1b[1;" + std::to_string(kGameRows) + "r");
    toModel("\x1b[1;" + std::to_string(kGameRows) + "r");
  }
  kitClearScreen();
}

void LinuxKit::startRemote() {
  std::string dir = !options_.dropDirectory.empty() ? dosPathToLinux(options_.dropDirectory)
                    : !bbsDirSetting_.empty()       ? bbsDirSetting_
                                                    : gameDirectory_;
  dir = joinPath(gameDirectory_, dir);
  const int nodeHint = options_.node > 0 ? options_.node : std::max(nodeSetting_, 0);
  std::string error;
  // -P may name the drop file itself instead of its directory.
  struct stat st {};
  const bool namesFile = stat(dir.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::optional<DropFileInfo> drop =
      namesFile ? loadDropFileAt(dir, nodeHint, error) : loadDropFile(dir, nodeHint, error);
  if (!drop) {
    // Messages go to standard output (the no-drop-file hook) or standard error.
    connection_ = std::make_unique<StdioConnection>(options_.inputFd, options_.outputFd);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
    } else if (hooks_.noDropFile) {
      hooks_.noDropFile();
    } else {
      std::fprintf(stderr, "%s: no drop file (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF) in %s\n",
                   program_invocation_short_name, dir.c_str());
    }
    kitExit(10);
  }
  if (options_.verbose)
    std::fputs(describeDropFile(*drop).c_str(), stderr);
  if (drop->commType == CommType::Telnet) {
    if (!isOpenSocket(drop->handle)) {
      connection_ = std::make_unique<StdioConnection>(options_.inputFd, options_.outputFd);
      std::fprintf(stderr, "%s: %s names socket handle %d, which is not an open socket\n",
                   program_invocation_short_name, drop->path.c_str(), drop->handle);
      kitExit(10);
    }
    connection_ = std::make_unique<SocketConnection>(drop->handle);
    info_.connection = "telnet socket";
  } else {
    connection_ = std::make_unique<StdioConnection>(options_.inputFd, options_.outputFd);
    connection_->setRawMode(true);
    info_.connection = "standard input/output";
  }
  info_.connection += " (" + std::filesystem::path(drop->path).filename().string() + ")";
  info_.local = false;
  info_.userName = drop->userName;
  info_.minutesLeft = drop->minutesLeft;
  info_.terminal = drop->terminal;
  info_.screenLength = drop->screenRows;
  info_.node = options_.node >= 0 ? options_.node
               : drop->node > 0   ? drop->node
                                  : std::max(nodeSetting_, 0);
  // DOOR32.SYS and DOOR.SYS name no BBS: the setting, else its default, as for a local run.
  info_.bbsName = !drop->bbsName.empty() ? drop->bbsName : bbsNameOrDefault();
  info_.sysopName = !drop->sysopName.empty()     ? drop->sysopName
                    : !sysopNameSetting_.empty() ? sysopNameSetting_
                                                 : "Sysop"; // DOOR32.SYS names no sysop
  info_.securityLevel = drop->securityLevel;
  info_.location = drop->location;
  info_.baudRate = drop->baudRate;
  info_.socketHandle = drop->commType == CommType::Telnet ? drop->handle : -1;
  info_.bbsDirectory = dir;
  // Standard input/output goes through the BBS, which translates for UTF-8 callers itself;
  // a socket caller is probed (kitDetectTerminal) unless the setting decides.
  info_.utf8 = utf8Mode_ == Utf8Mode::On && info_.terminal != Terminal::Avatar;
  dropFile_ = std::move(drop);
  statusArea_ = false;
}

void LinuxKit::beginSession() {
  // A signal ends a slow write at once instead of after the stall limit.
  connection_->setStopCheck([this] { return signalled(); });
  const Clock::time_point t = now();
  lastMinuteTick_ = lastKey_ = lastInput_ = lastStatusDraw_ = t;
  flush();
}

// ---------------------------------------------------------------------------------------------
// Output

void LinuxKit::syncEncoder() {
  if (callerEncoder_->type() != codesOf(info_.terminal))
    callerEncoder_ = makeEncoder(info_.terminal);
}

void LinuxKit::toCaller(std::string_view bytes) {
  if (statusDrawing_) {
    statusOut().append(bytes);
    return;
  }
  out_.append(bytes);
  if (out_.size() >= kFlushThreshold)
    flush();
}

void LinuxKit::toModel(std::string_view ansi) {
  if (!statusDrawing_) {
    model_.feed(ansi);
    consoleDirty_ = true;
  }
}

void LinuxKit::flush() {
  updateConsole();
  if (out_.empty())
    return;
  if (!connection_ || connection_->lost()) {
    out_.clear();
    return;
  }
  std::string bytes;
  if (info_.utf8 && callerEncoder_->type() != Terminal::Avatar) {
    bytes = utf8Out_.translate(out_);
  } else {
    bytes.swap(out_);
  }
  out_.clear();
  connection_->write(bytes);
}

void LinuxKit::restoreTerminal() {
  if (terminalRestored_ || !connection_)
    return;
  terminalRestored_ = true;
  if (statusArea_) {
    out_ += "\x1b[r\x1b[0m" + ansiCursor(kGameRows + 1, 1) + "\x1b[K" +
            ansiCursor(kConsoleRows, 1) + "\x1b[K" + ansiCursor(kGameRows + 1, 1);
  } else if (info_.local) {
    out_ += "\x1b[0m\r\n";
  }
  flush();
  console_.close();
  connection_->finish();
  connection_->setRawMode(false);
}

void LinuxKit::kitDisplay(std::string_view text) {
  toCaller(text);
  toModel(text);
}

void LinuxKit::kitPutChar(char c) { kitDisplay(std::string_view(&c, 1)); }

void LinuxKit::kitSendRaw(const void *data, size_t length, bool localEcho) {
  std::string_view bytes(static_cast<const char *>(data), length);
  if (localEcho) {
    toModel(bytes);
    modelEncoder_->forgetColour();
  }
  // In a local run the caller's screen is the local console: bytes without local echo go to a
  // remote caller only, and there is none.
  if (info_.local && !localEcho)
    return;
  toCaller(bytes);
  callerEncoder_->forgetColour();
}

void LinuxKit::kitLocalDisplay(std::string_view ansi) {
  toModel(ansi);
  modelEncoder_->forgetColour();
  if (!info_.local)
    return;
  toCaller(ansi);
  callerEncoder_->forgetColour();
}

void LinuxKit::kitRepeat(char c, int count) {
  if (count <= 0)
    return;
  if (statusDrawing_) {
    statusOut().append(static_cast<size_t>(count), c);
    return;
  }
  syncEncoder();
  toCaller(callerEncoder_->repeat(c, count));
  toModel(std::string(static_cast<size_t>(count), c));
}

void LinuxKit::kitSetColour(uint8_t attribute) {
  if (statusDrawing_) {
    statusOut() += statusEncoder_->setColour(attribute);
    return;
  }
  syncEncoder();
  toCaller(callerEncoder_->setColour(attribute));
  toModel(modelEncoder_->setColour(attribute));
}

void LinuxKit::kitDisplayEmulated(std::string_view ansi) {
  if (statusDrawing_) {
    statusOut().append(ansi);
    statusEncoder_->forgetColour();
    return;
  }
  toCaller(ansi);
  toModel(ansi);
  callerEncoder_->forgetColour();
  modelEncoder_->forgetColour();
}

void LinuxKit::kitClearScreen() {
  if (statusDrawing_)
    return;
  syncEncoder();
  toCaller(callerEncoder_->clearScreen());
  toModel(modelEncoder_->clearScreen());
  if (statusArea_)
    drawStatus(statusLine_);
}

void LinuxKit::kitClearToEol() {
  if (statusDrawing_) {
    statusOut() += "\x1b[K";
    return;
  }
  syncEncoder();
  toCaller(callerEncoder_->clearToEol());
  toModel(modelEncoder_->clearToEol());
}

void LinuxKit::kitSetCursor(int row, int column) {
  if (statusDrawing_)
    return; // the status area is drawn line by line
  syncEncoder();
  toCaller(callerEncoder_->setCursor(row, column));
  toModel(modelEncoder_->setCursor(row, column));
}

void LinuxKit::kitScrollRegion(int left, int top, int right, int bottom, int lines, int flags) {
  (void)flags;
  if (statusDrawing_)
    return;
  const int lastRow = statusArea_ ? kGameRows : kScreenRows;
  top = std::max(top, 1);
  bottom = std::min(bottom, lastRow);
  left = std::clamp(left, 1, kScreenColumns);
  right = std::clamp(right, left, kScreenColumns);
  if (bottom < top || lines <= 0)
    return;
  lines = std::min(lines, bottom - top + 1);
  // ANSI scrolls whole rows: the rows of the region scroll up inside a temporary scrolling
  // region, which is then set back to the console's own.
  const std::string restoreRegion =
      statusArea_ ? "\x1b[1;" + std::to_string(kGameRows) + "r" : std::string("\x1b[r");
  const std::string ansi = "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r" +
                           ansiCursor(bottom, 1) + std::string(static_cast<size_t>(lines), '\n') +
                           restoreRegion;
  syncEncoder();
  switch (callerEncoder_->type()) {
  case Terminal::Ansi:
    toCaller(ansi);
    break;
  case Terminal::Avatar: {
    // AVT/0: ^V ^J lines top left bottom right.
    const char avt[] = {0x16,
                        0x0A,
                        static_cast<char>(lines),
                        static_cast<char>(top),
                        static_cast<char>(left),
                        static_cast<char>(bottom),
                        static_cast<char>(right)};
    toCaller(std::string_view(avt, sizeof avt));
    break;
  }
  case Terminal::Ascii:
  case Terminal::Rip:
    break;
  }
  toModel(ansi);
}

void LinuxKit::kitSaveScreen(ScreenBuffer &out) { model_.save(out); }

void LinuxKit::kitRestoreScreen(const ScreenBuffer &in) {
  syncEncoder();
  toCaller(model_.redraw(in, *callerEncoder_));
  model_.restore(in);
  modelEncoder_->forgetColour();
  if (statusArea_) {
    // The model was reset: give it the console's scrolling region back (which homes the
    // cursor), then the saved cursor.
    toModel("\x1b[1;" + std::to_string(kGameRows) + "r" +
            ansiCursor(in[kScreenCursorRow] + 1, in[kScreenCursorColumn] + 1));
    drawStatus(statusLine_);
  }
}

// ---------------------------------------------------------------------------------------------
// Input

bool LinuxKit::inputPending() const {
  return consoleKeys_.pending() || replyScanner_.pending() || consoleKeyDecoder_.pending() ||
         consoleReplies_.pending();
}

void LinuxKit::readInput() {
  if (!connection_ || connection_->lost() || keys_.size() >= kMaxTypeAhead || info_.unattended)
    return;
  std::string data;
  connection_->read(data);
  if (!data.empty())
    ingest(data);
}

void LinuxKit::addKeys(std::string_view keys, bool local) {
  if (keys.empty())
    return;
  for (char c : keys) {
    if (c != 0)
      keys_.push_back({c, local});
  }
  lastKey_ = now();
  inactivityWarned_ = false;
}

void LinuxKit::ingest(std::string_view bytes) {
  std::string passOn;
  if (info_.local) {
    consoleKeys_.feed(bytes, passOn, sysopKeys_);
  } else {
    passOn.assign(bytes);
  }
  addKeys(callerKeys(passOn, false), info_.local);
  lastInput_ = Clock::now();
}

std::string LinuxKit::callerKeys(std::string &bytes, bool flush) {
  std::string decoded;
  if (info_.utf8) {
    utf8In_.feed(bytes, decoded);
  } else {
    decoded.swap(bytes);
  }
  std::string keys;
  replyScanner_.feed(decoded, keys, replies_);
  if (flush)
    replyScanner_.flushPending(keys, replies_);
  if (replies_.size() > kMaxReplies) {
    replies_.erase(replies_.begin(), replies_.end() - kMaxReplies);
  }
  return keys;
}

void LinuxKit::flushPendingInput() {
  if ((consoleKeyDecoder_.pending() || consoleReplies_.pending()) &&
      Clock::now() - consoleInputAt_ >= milliseconds(kQuietMilliseconds)) {
    // A lone Escape from the attached console.
    std::string passOn;
    consoleKeyDecoder_.flush(passOn);
    std::string keys;
    std::vector<TerminalReply> ignored;
    consoleReplies_.feed(passOn, keys, ignored);
    consoleReplies_.flushPending(keys, ignored);
    addKeys(keys, true);
  }
  if (!(consoleKeys_.pending() || replyScanner_.pending()) ||
      Clock::now() - lastInput_ < milliseconds(kQuietMilliseconds))
    return;
  std::string passOn;
  consoleKeys_.flush(passOn);
  addKeys(callerKeys(passOn, true), info_.local);
}

void LinuxKit::waitForInput(int milliseconds) {
  flush();
  if (inputPending())
    milliseconds = std::min(milliseconds, kQuietMilliseconds);
  // After a hang-up or termination signal, and in an unattended run, the line is not read: the
  // wait is a plain sleep (never a busy loop), and the callers see kitCallerGone().
  const bool readLine = !signalled() && !info_.unattended;
  const int fd =
      readLine && connection_ && keys_.size() < kMaxTypeAhead ? connection_->inputFd() : -1;
  struct pollfd polls[3];
  nfds_t count = 0;
  // A lost line is not waited on (it would be readable for ever): the wait is a plain sleep.
  if (fd >= 0)
    polls[count++] = {fd, POLLIN, 0};
  if (readLine && console_.listening()) {
    polls[count++] = {console_.listenFd(), POLLIN, 0};
    if (console_.attached()) {
      const short events = static_cast<short>((keys_.size() < kMaxTypeAhead ? POLLIN : 0) |
                                              (console_.outputPending() ? POLLOUT : 0));
      polls[count++] = {console_.clientFd(), events, 0};
    }
  }
  poll(count ? polls : nullptr, count, std::max(milliseconds, 0));
}

void LinuxKit::setEndReason(EndReason reason) {
  if (!exiting_ && info_.endReason == EndReason::Door)
    info_.endReason = reason;
}

void LinuxKit::noteEndReason() {
  if (SignalCounters::terminations != terminationsAtStart_)
    setEndReason(EndReason::TermSignal);
  else if (SignalCounters::hangups != hangupsAtStart_)
    setEndReason(EndReason::HangupSignal);
  else
    setEndReason(EndReason::LineLost);
}

void LinuxKit::endTold(std::string_view message, EndReason reason) {
  // Told once: inside a change in progress the cause is found again at every poll until the end.
  if (!kitEndPending()) {
    kitDisplay(message);
    flush();
    setEndReason(reason);
  }
  endOrDefer();
}

bool LinuxKit::signalled() const {
  return SignalCounters::hangups != hangupsAtStart_ ||
         SignalCounters::terminations != terminationsAtStart_;
}

void LinuxKit::checkCarrier() {
  if (exiting_ || !info_.carrierCheck)
    return;
  // An unattended run has no caller to lose (its report may go nowhere); signals still end it.
  const bool lineLost = !info_.unattended && connection_ && connection_->lost();
  if (lineLost || signalled()) {
    noteEndReason();
    endOrDefer();
  }
}

std::string LinuxKit::formatMinutes(const std::string &message, int minutes) const {
  std::string out = message;
  if (size_t at = out.find("%d"); at != std::string::npos) {
    out.replace(at, 2, std::to_string(minutes));
  }
  return out;
}

void LinuxKit::checkTime() {
  // An unattended run has no time limit and no caller to be idle.
  if (exiting_ || statusDrawing_ || info_.unattended)
    return;
  const Clock::time_point t = now();
  while (t - lastMinuteTick_ >= seconds(60)) {
    lastMinuteTick_ += seconds(60);
    if (info_.minutesLeft > 0)
      --info_.minutesLeft;
    info_.statusRefresh = true;
  }
  // While the game waits on other nodes (carrier check off) the limits wait too.
  if (!info_.carrierCheck) {
    lastKey_ = t;
    return;
  }
  if (info_.minutesLeft <= 0) {
    endTold(messages_.timeUp, EndReason::TimeUp);
    return;
  }
  if (info_.minutesLeft <= 3 && info_.minutesLeft != lastTimeWarning_) {
    lastTimeWarning_ = info_.minutesLeft;
    kitDisplay(formatMinutes(messages_.timeWarning, info_.minutesLeft));
    flush();
  }
  if (inactivitySeconds_ > 0) {
    const long idle = std::chrono::duration_cast<seconds>(t - lastKey_).count();
    if (idle >= inactivitySeconds_) {
      endTold(messages_.inactivityTimeout, EndReason::Inactivity);
      return;
    }
    const long warnAt = inactivitySeconds_ > 60 ? inactivitySeconds_ - 60 : inactivitySeconds_ / 2;
    if (idle >= warnAt && !inactivityWarned_) {
      inactivityWarned_ = true;
      const long left = inactivitySeconds_ - idle;
      kitDisplay(formatMinutes(messages_.inactivityWarning, static_cast<int>((left + 59) / 60)));
      flush();
    }
  }
}

void LinuxKit::service() {
  takePendingEnd();
  readInput();
  serviceConsole();
  flushPendingInput();
  checkCarrier();
  checkTime();
  if (!inSysopKey_) {
    while (!sysopKeys_.empty()) {
      SysopKey key = sysopKeys_.front();
      sysopKeys_.erase(sysopKeys_.begin());
      handleSysopKey(key);
    }
  }
  if (statusShown() && !statusDrawing_ &&
      (info_.statusRefresh || now() - lastStatusDraw_ >= seconds(60))) {
    info_.statusRefresh = false;
    if (statusLine_ != 8)
      drawStatus(10 + statusLine_);
  }
}

bool LinuxKit::openConsole(const std::string &path, std::string &error) {
  if (info_.local || info_.unattended)
    return false;
  return console_.listen(path, error);
}

void LinuxKit::serviceConsole() {
  if (!console_.listening())
    return;
  if (!signalled() && console_.acceptWaiting()) {
    // A new console gets the status area and the whole screen.
    consoleStatus_.reset();
    drawStatus(statusLine_);
  }
  if (console_.attached()) {
    std::string bytes;
    console_.read(bytes);
    if (!bytes.empty())
      ingestConsole(bytes);
    console_.pump();
    // A console that goes away in a chat ends it as the sysop's Escape would: the caller is not
    // left talking to nobody.
    if (!console_.attached() && inChat_)
      addKeys("\x1b", true);
  }
  if (console_.takeRedrawRequest()) {
    consoleView_.invalidate();
    consoleDirty_ = true;
  }
  updateConsole();
}

void LinuxKit::ingestConsole(std::string_view bytes) {
  // The sysop's keys are the local keyboard's: function and Alt keys are sysop keys, cursor keys
  // are no game keys.
  std::string passOn;
  consoleKeyDecoder_.feed(bytes, passOn, sysopKeys_);
  std::string keys;
  std::vector<TerminalReply> ignored;
  consoleReplies_.feed(passOn, keys, ignored);
  addKeys(keys, true);
  consoleInputAt_ = Clock::now();
}

void LinuxKit::updateConsole() {
  if (!console_.attached() || !consoleDirty_)
    return;
  consoleDirty_ = false;
  ScreenBuffer screen;
  ScreenBuffer status;
  model_.save(screen);
  consoleStatus_.save(status);
  console_.send(consoleView_.update(screen, status, console_.rows()));
}

void LinuxKit::kitPoll() {
  service();
  flush();
  if (hooks_.idle)
    hooks_.idle();
}

int LinuxKit::kitGetKey(bool wait) {
  if (wait && hooks_.keyWait)
    hooks_.keyWait();
  service();
  while (keys_.empty()) {
    if (!wait)
      return 0;
    if (kitCallerGone()) {
      // A dead line (or a hang-up or termination signal) gives no more keys. Inside the exit
      // hook the door is ending anyway, an unattended run has nobody to ask, and inside a change
      // in progress the end waits for the change: an Enter lets a last prompt go on.
      if (!exiting_ && !info_.unattended) {
        noteEndReason();
        endOrDefer();
      }
      return '\r';
    }
    waitForInput(1000);
    service();
  }
  const Key key = keys_.front();
  keys_.pop_front();
  lastKeyLocal_ = key.local;
  return static_cast<unsigned char>(key.c);
}

void LinuxKit::kitClearInput() {
  readInput();
  keys_.clear();
}

char LinuxKit::kitGetAnswer(std::string_view keys) {
  for (;;) {
    service();
    if (keys_.empty() && kitCallerGone())
      return answerWithoutCaller(keys);
    if (const char c = matchAnswer(kitGetKey(true), keys))
      return c;
  }
}

bool LinuxKit::kitCallerGone() const {
  return info_.unattended || (connection_ && connection_->lost()) || signalled() || kitEndPending();
}

void LinuxKit::kitError(std::string_view message) {
  if (!info_.unattended) {
    Kit::kitError(message);
    return;
  }
  ++errorsReported_;
  if (hooks_.errorReported)
    hooks_.errorReported(message);
  std::string text = program_invocation_short_name;
  text += ": ";
  text += message;
  text += "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void LinuxKit::kitInputString(char *buffer, int maxLength, unsigned char lowest,
                              unsigned char highest) {
  if (!buffer)
    return;
  maxLength = std::max(maxLength, 0);
  std::string line;
  for (;;) {
    const int key = kitGetKey(true);
    if (key == '\r' || key == '\n')
      break;
    if (key == 0x08 || key == 0x7F) {
      if (!line.empty()) {
        line.pop_back();
        kitDisplay("\b \b");
      }
      continue;
    }
    if (key >= lowest && key <= highest && static_cast<int>(line.size()) < maxLength) {
      line.push_back(static_cast<char>(key));
      kitPutChar(static_cast<char>(key));
    }
  }
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  kitDisplay("\n\r");
}

void LinuxKit::kitSleep(int ms) {
  if (ms <= 0) {
    kitPoll();
    sched_yield();
    // Giving up the time slice waits briefly for input, so that a key wait built on
    // kitSleep(0) does not keep a processor busy; a key ends the wait at once.
    if (keys_.empty()) {
      waitForInput(kYieldMilliseconds);
      service();
    }
    return;
  }
  waitServiced(ms, false);
}

void LinuxKit::kitWaitForKey(int ms) { waitServiced(std::max(ms, 0), true); }

void LinuxKit::waitServiced(int ms, bool untilKey) {
  const Clock::time_point deadline = Clock::now() + milliseconds(ms);
  kitPoll();
  // Waits in steps, so that the time limit, the status line and the sysop console are
  // serviced meanwhile; a key, a hang-up or a signal ends a step at once.
  while (!untilKey || (keys_.empty() && !kitCallerGone())) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      break;
    waitForInput(static_cast<int>(std::min<long>(left, 250)));
    service();
  }
}

// ---------------------------------------------------------------------------------------------
// Terminal detection

void LinuxKit::kitDetectTerminal() {
  if (!connection_ || connection_->lost())
    return;
  if (info_.local) {
    info_.terminal = Terminal::Ansi; // the sysop's terminal
    return;
  }
  flush();
  const bool socket = dynamic_cast<SocketConnection *>(connection_.get()) != nullptr;
  const bool probeUtf8 =
      socket && utf8Mode_ == Utf8Mode::Auto && info_.terminal != Terminal::Avatar;
  // RIP version query; with UTF-8 probing, a two-byte UTF-8 letter and a position report (a
  // UTF-8 terminal shows one character, a code page 437 one two); then the screen size as the
  // position of the cursor sent far down and right, with the cursor put back.
  std::string probe = "\x1b[!";
  if (probeUtf8)
    probe += "\r\xc3\xa9\x1b[6n\r  \r";
  probe += "\x1b"
           "7\x1b[255;255H\x1b[6n\x1b"
           "8";
  replies_.clear();
  connection_->write(probe);

  const size_t wanted = probeUtf8 ? 2 : 1;
  const Clock::time_point deadline =
      Clock::now() + milliseconds(std::max(options_.detectMilliseconds, 0));
  auto positions = [this] {
    return static_cast<size_t>(std::count_if(replies_.begin(), replies_.end(), [](auto &r) {
      return r.kind == TerminalReply::CursorPosition;
    }));
  };
  while (positions() < wanted && !connection_->lost()) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      break;
    const int fd = connection_->inputFd();
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long>(left, 50)));
    readInput();
  }
  // A RIP reply still being read is complete now; keys typed meanwhile stay keys.
  if (replyScanner_.pending()) {
    std::string keys;
    replyScanner_.flushPending(keys, replies_);
    addKeys(keys, info_.local);
  }

  bool rip = false;
  std::vector<TerminalReply> cprs;
  for (const TerminalReply &r : replies_) {
    if (r.kind == TerminalReply::Rip) {
      rip = true;
    } else {
      cprs.push_back(r);
    }
  }
  replies_.clear();
  if (rip)
    info_.terminal = Terminal::Rip;
  int rows = 0;
  if (!cprs.empty()) {
    // A position report: the terminal takes ANSI codes (an AVATAR one keeps its own).
    if (info_.terminal == Terminal::Ascii)
      info_.terminal = Terminal::Ansi;
    if (cprs.size() >= wanted) {
      if (probeUtf8)
        info_.utf8 = cprs.front().column == 2;
      rows = cprs.back().row;
    }
  } else if (!rip) {
    // Nothing answered: a plain terminal may show the probe; wipe it.
    connection_->write("\r" + std::string(40, ' ') + "\r");
  }
  if (rows < kMinScreenRows || rows >= 255)
    rows = connection_->reportedRows();
  if (rows >= kMinScreenRows && rows < 255) {
    info_.screenLength = std::min(rows, kMaxScreenRows);
  }
  syncEncoder();
}

// ---------------------------------------------------------------------------------------------
// Ending

void LinuxKit::kitExit(int errorlevel) {
  if (exiting_)
    throw DoorExit{exitLevel_}; // requested inside the exit hook: ends the hook
  exiting_ = true;
  exitLevel_ = errorlevel;
  if (hooks_.exitHook) {
    std::function<void()> hook = hooks_.exitHook;
    try {
      hook();
    } catch (const DoorExit &) {
    } catch (const std::exception &e) {
      // The terminal is given back whatever went wrong in the hook.
      std::fprintf(stderr, "%s: internal error in the exit hook: %s\n",
                   program_invocation_short_name, e.what());
    }
  }
  flush();
  restoreTerminal();
  throw DoorExit{exitLevel_};
}

// ---------------------------------------------------------------------------------------------
// Display files

bool LinuxKit::kitSendFile(std::string_view name) {
  std::string full(name);
  std::string dir = gameDirectory_;
  std::string base = full;
  if (size_t slash = full.rfind('/'); slash != std::string::npos) {
    dir = joinPath(gameDirectory_, full.substr(0, slash));
    base = full.substr(slash + 1);
  }
  if (base.empty())
    return false;
  std::vector<std::string> extensions;
  if (base.find('.') != std::string::npos) {
    extensions.push_back("");
  } else {
    for (std::string_view ext : displayFileExtensions(info_.terminal))
      extensions.emplace_back(ext);
  }
  for (const std::string &ext : extensions) {
    std::optional<std::string> found = resolveName(dir, base + ext);
    if (!found)
      continue;
    std::ifstream in(joinPath(dir, *found), std::ios::binary);
    if (!in)
      continue;
    // RIP files mean nothing to the ANSI screen model; AVATAR files reach it as ANSI.
    const std::string kind = upperExtension(*found);
    const bool toScreenModel = kind != ".RIP";
    const bool avatarFile = kind == ".AVT";
    AvatarToAnsi avatarToModel;
    syncEncoder();
    char chunk[4096];
    size_t total = 0;
    while (in && total < kMaxDisplayFile) {
      in.read(chunk, sizeof chunk);
      size_t n = static_cast<size_t>(in.gcount());
      if (n == 0)
        break;
      std::string_view data(chunk, n);
      // A DOS end-of-file mark ends the display (a SAUCE record may follow it).
      size_t eof = data.find('\x1a');
      if (eof != std::string_view::npos)
        data = data.substr(0, eof);
      toCaller(data);
      if (avatarFile) {
        std::string ansi;
        avatarToModel.feed(data, ansi);
        toModel(ansi);
      } else if (toScreenModel) {
        toModel(data);
      }
      total += n;
      if (eof != std::string_view::npos)
        break;
      flush();
      service();
    }
    callerEncoder_->forgetColour();
    modelEncoder_->forgetColour();
    flush();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Local status area, personalities and sysop keys

void LinuxKit::kitSetStatusLine(int line) {
  statusLine_ = std::clamp(line, 0, 8);
  drawStatus(statusLine_);
}

void LinuxKit::kitAddPersonality(std::string_view name, int firstRow, int lastRow) {
  (void)firstRow; // the kit's console layout is fixed: rows 1-23 game, 24-25 status
  (void)lastRow;
  for (const Personality &p : personalities_) {
    if (equalsIgnoringCase(p.name, name))
      return;
  }
  personalities_.push_back({std::string(name), false});
}

void LinuxKit::kitSetPersonality(std::string_view name) {
  for (size_t i = 0; i < personalities_.size(); ++i) {
    if (!equalsIgnoringCase(personalities_[i].name, name))
      continue;
    if (statusDrawing_) {
      pendingPersonality_ = i; // the handler asked from inside a drawing: switch after it
    } else {
      activatePersonality(i);
    }
    return;
  }
}

void LinuxKit::runStatusHandler(int mode) {
  if (!statusShown() || !hooks_.statusHandler)
    return;
  statusDrawing_ = true;
  // Activation and deactivation (modes 20 and 22) draw nothing: stray output is dropped.
  std::string &target = statusOut();
  const size_t mark = target.size();
  ScopeExit done{[this, mode, mark, &target] {
    statusDrawing_ = false;
    if (mode >= 20 && target.size() > mark)
      target.resize(mark);
  }};
  hooks_.statusHandler(mode);
}

void LinuxKit::activatePersonality(size_t index) {
  if (index == activePersonality_ || index >= personalities_.size())
    return;
  if (!personalities_[activePersonality_].builtIn)
    runStatusHandler(22);
  activePersonality_ = index;
  if (!personalities_[activePersonality_].builtIn)
    runStatusHandler(20);
  drawStatus(statusLine_);
}

void LinuxKit::drawStatus(int mode) {
  if (!statusShown() || statusDrawing_)
    return;
  // Saved cursor and colours, the two status rows cleared, drawing from the first.
  statusOut() += "\x1b"
                 "7\x1b[0m" +
                 ansiCursor(kGameRows + 1, 1) + "\x1b[K" + ansiCursor(kConsoleRows, 1) + "\x1b[K" +
                 ansiCursor(kGameRows + 1, 1);
  statusEncoder_->forgetColour();
  if (statusLine_ != 8) {
    if (!personalities_[activePersonality_].builtIn && hooks_.statusHandler) {
      runStatusHandler(mode);
    } else {
      drawBuiltInStatus();
    }
  }
  statusOut() += "\x1b[0m\x1b"
                 "8";
  if (statusArea_) {
    const int colour = callerEncoder_->currentColour();
    callerEncoder_->forgetColour();
    if (colour >= 0)
      out_ += callerEncoder_->setColour(static_cast<uint8_t>(colour));
  } else {
    consoleStatus_.feed(consoleStatusText_);
    consoleStatusText_.clear();
    consoleDirty_ = true;
  }
  lastStatusDraw_ = now();
  flush();
  if (pendingPersonality_) {
    const size_t next = *pendingPersonality_;
    pendingPersonality_.reset();
    activatePersonality(next);
  }
}

void LinuxKit::drawBuiltInStatus() {
  const std::string terminal(terminalName(info_.terminal));
  char first[96];
  std::snprintf(first, sizeof first, " %-30.30s  %-30.30s  Node %-5d ", info_.userName.c_str(),
                info_.bbsName.c_str(), info_.node);
  // At most 79 columns with the longest layout name (RemoteAccess): a full bottom row would
  // scroll the screen on terminals that wrap at once.
  char second[96];
  std::snprintf(
      second, sizeof second, " Time left: %4d min  %-6s  [%s] [Alt-F1]=Game status bar [F10]=Off",
      info_.minutesLeft, terminal.c_str(), personalities_[activePersonality_].name.c_str());
  std::string &o = statusOut();
  o += statusEncoder_->setColour(0x1F);
  o += first;
  o += "\x1b[K";
  o += ansiCursor(kConsoleRows, 1);
  o += second;
  o += "\x1b[K";
}

void LinuxKit::handleSysopKey(SysopKey key) {
  inSysopKey_ = true;
  ScopeExit done{[this] { inSysopKey_ = false; }};
  switch (key) {
  case SysopKey::F4:
  case SysopKey::F5:
  case SysopKey::F6:
    // On one of the kit's own layouts no handler maps the layout keys: they choose the layout
    // themselves (F4 Standard, F5 PCBoard, F6 RemoteAccess), as the game's bar promises.
    if (personalities_[activePersonality_].builtIn) {
      kitSetPersonality(
          kBuiltInLayouts[static_cast<size_t>(key) - static_cast<size_t>(SysopKey::F4)]);
      break;
    }
    [[fallthrough]];
  case SysopKey::F1:
  case SysopKey::F2:
  case SysopKey::F3:
    kitSetStatusLine(static_cast<int>(key) - static_cast<int>(SysopKey::F1));
    break;
  case SysopKey::F7:
    kitSetPersonality("Wildcat");
    break;
  case SysopKey::F8:
    break;
  case SysopKey::F9:
    kitSetStatusLine(6);
    break;
  case SysopKey::F10:
    kitSetStatusLine(8);
    break;
  case SysopKey::AltF1:
    // Back to the game's own personality (the first one added), on its main bar.
    statusLine_ = 0;
    for (size_t i = 0; i < personalities_.size(); ++i) {
      if (!personalities_[i].builtIn) {
        activatePersonality(i);
        break;
      }
    }
    drawStatus(statusLine_);
    break;
  case SysopKey::AltC:
    if (!inChat_) {
      inChat_ = true;
      ScopeExit chatDone{[this] { inChat_ = false; }};
      if (hooks_.chat) {
        hooks_.chat();
      } else {
        kitChat();
      }
    }
    break;
  case SysopKey::AltH:
    // The sysop hangs up on the caller: the door ends as on carrier loss.
    endTold("\n\r\n\rThe sysop has ended your call.\n\r", EndReason::Door);
    break;
  case SysopKey::TimeUp:
  case SysopKey::TimeDown:
    info_.minutesLeft =
        std::clamp(info_.minutesLeft + (key == SysopKey::TimeUp ? 5 : -5), 1, kMaxMinutesLeft);
    info_.statusRefresh = true;
    break;
  case SysopKey::AltJ:
    // A shell runs on the caller's connection: only the sysop at the node's own terminal gets one.
    if (!info_.local)
      break;
    if (hooks_.beforeShell)
      hooks_.beforeShell();
    kitDisplay("\n\rType exit to return to the door.\n\r");
    kitRunCommand("exec \"${SHELL:-/bin/sh}\"");
    if (hooks_.afterShell)
      hooks_.afterShell();
    break;
  }
}

void LinuxKit::kitChat() {
  // The kit's own chat needs the sysop at a console: the local one, or one attached to a remote
  // node.
  if (!info_.local && !console_.attached())
    return;
  kitDisplay("\n\r\n\rChat with the sysop (Escape ends it).\n\r\n\r");
  while (!kitCallerGone()) {
    const int key = kitGetKey(true);
    if (key == 0x1B && lastKeyLocal_)
      break; // only the sysop ends the chat
    if (key == 0x1B)
      continue;
    if (key == '\r' || key == '\n') {
      kitDisplay("\n\r");
    } else if (key == 0x08 || key == 0x7F) {
      kitDisplay("\b \b");
    } else if (key >= 0x20) {
      kitPutChar(static_cast<char>(key));
    }
  }
  kitDisplay("\n\r\n\rChat ended.\n\r\n\r");
}

// ---------------------------------------------------------------------------------------------
// Running commands

bool LinuxKit::kitRunCommand(std::string_view commandLine) {
  const std::string command(commandLine);
  const std::string dir = gameDirectory_.empty() ? std::string(".") : gameDirectory_;
  const int inFd = connection_ ? connection_->childInputFd() : 0;
  const int outFd = connection_ ? connection_->childOutputFd() : 1;
  const bool socket = connection_ && dynamic_cast<SocketConnection *>(connection_.get()) != nullptr;
  const bool console = statusArea_;
  // The sysop's own terminal: the command gets it cleared, and the game's screen is drawn back
  // afterwards, so that neither draws over the other.
  const bool localScreen =
      connection_ && dynamic_cast<LocalConnection *>(connection_.get()) != nullptr;
  ScreenBuffer before{};
  if (localScreen) {
    model_.save(before);
    out_ += "\x1b[r\x1b[0m\x1b[2J\x1b[H";
  } else if (console) {
    out_ += "\x1b[r";
  }
  flush();
  if (connection_)
    connection_->setRawMode(false);

  // The command processor must not take the door's Ctrl-C, and the door must not end while the
  // command runs (as system(3) does).
  struct sigaction ignore = {}, oldInt = {}, oldQuit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  // The command runs in a process group of its own, so that all of it (background children
  // included) can be ended when it returns or the caller leaves. When its input is the door's
  // controlling terminal, that group is the terminal's foreground group while it runs, and the
  // door takes the terminal back afterwards: what the command left behind can no longer read
  // the caller's keys. The door adopts what the command's processes orphan, so that it can
  // wait for all of them to end.
  const int terminalFd = isatty(inFd) && tcgetpgrp(inFd) == getpgrp() ? inFd : -1;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  sigset_t ttou, oldMask;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  int report[2];
  bool ran = false;
  if (pipe2(report, O_CLOEXEC) == 0) {
    const pid_t pid = fork();
    if (pid > 0) {
      setpgid(pid, pid); // as the child does, whichever runs first
      if (terminalFd >= 0)
        tcsetpgrp(terminalFd, pid);
    }
    if (pid == 0) {
      // Child: only async-signal-safe calls from here on.
      close(report[0]);
      int failure = 0;
      setpgid(0, 0);
      if (terminalFd >= 0) {
        sigprocmask(SIG_BLOCK, &ttou, nullptr);
        tcsetpgrp(terminalFd, getpid());
      }
      if (chdir(dir.c_str()) != 0)
        failure = errno;
      if (!failure) {
        // Copies above the standard numbers first, so that moving one cannot close another.
        const int in = fcntl(inFd, F_DUPFD, 10);
        const int out = fcntl(outFd, F_DUPFD, 10);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            (socket && dup2(out, 2) < 0)) {
          failure = errno ? errno : EBADF;
        }
        if (in >= 0)
          close(in);
        if (out >= 0)
          close(out);
      }
      // A socket caller's descriptor stays open under its own number too (the module's files
      // name it).
      if (!failure && socket)
        fcntl(inFd, F_SETFD, 0);
      if (!failure) {
        struct sigaction deflt = {};
        deflt.sa_handler = SIG_DFL;
        sigemptyset(&deflt.sa_mask);
        for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM})
          sigaction(s, &deflt, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        failure = errno;
      }
      ssize_t written = write(report[1], &failure, sizeof failure);
      (void)written;
      _exit(127);
    }
    close(report[1]);
    if (pid > 0) {
      int failure = 0;
      ssize_t n;
      do {
        n = read(report[0], &failure, sizeof failure);
      } while (n < 0 && errno == EINTR);
      ran = n == 0; // the pipe closed on exec: the command processor ran
      waitForCommand(pid, info_.unattended ? -1 : inFd);
      if (terminalFd >= 0) {
        // The door is in the background now: taking the terminal back must not stop it.
        sigprocmask(SIG_BLOCK, &ttou, &oldMask);
        tcsetpgrp(terminalFd, getpgrp());
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
      }
      endCommandGroup(pid);
    }
    close(report[0]);
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);

  if (connection_)
    connection_->setRawMode(true);
  callerEncoder_->forgetColour();
  if (console)
    toCaller("\x1b[1;" + std::to_string(kGameRows) + "r");
  if (localScreen)
    kitRestoreScreen(before); // draws the status area again too
  else if (console)
    drawStatus(statusLine_);
  lastKey_ = now(); // time spent in the command is not inactivity
  return ran;
}

// Waits for a command started by kitRunCommand. When the caller hangs up (the connection's
// descriptor reports a hang-up, watched without reading it) or a signal tells the door to end,
// the command is told to end too (SIGHUP, then SIGTERM) and killed when it has not ended within
// a few seconds: a child that never reads its input must not keep the door, and so the player,
// from being written back.
void LinuxKit::waitForCommand(pid_t pid, int watchFd) {
  constexpr auto kGrace = std::chrono::seconds(3);
  bool stopping = false;
  bool killed = false;
  Clock::time_point stopAt{};
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR))
      break;
    bool hungUp = false;
    struct pollfd watch = {watchFd, POLLRDHUP, 0};
    const bool watching = !stopping && watchFd >= 0;
    if (poll(&watch, watching ? 1 : 0, 100) > 0)
      hungUp = (watch.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
    if (!stopping && (hungUp || signalled())) {
      stopping = true;
      stopAt = now();
      killpg(pid, SIGHUP);
      killpg(pid, SIGTERM);
      killpg(pid, SIGCONT);
    } else if (stopping && !killed && now() - stopAt >= kGrace) {
      killed = true;
      killpg(pid, SIGKILL);
    }
  }
}

// Ends what a command left running in its process group (background children that would keep
// the caller's connection and read his keys): SIGTERM, then SIGKILL after a short grace. The
// group's processes that the door adopted are reaped on the way, so that the group is seen to
// be gone.
void LinuxKit::endCommandGroup(pid_t group) {
  constexpr auto kGrace = std::chrono::seconds(2);
  constexpr auto kKillWait = std::chrono::seconds(1);
  // The door starts no children but commands: any of its children that has ended (of this
  // group, or one that left it and was orphaned since) is reaped here.
  auto gone = [group] {
    int status = 0;
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
    return killpg(group, 0) != 0 && errno == ESRCH;
  };
  auto waitGone = [&gone, this](Clock::duration limit) {
    const Clock::time_point until = now() + limit;
    while (!gone()) {
      if (now() >= until)
        return false;
      usleep(10 * 1000);
    }
    return true;
  };
  if (gone())
    return;
  killpg(group, SIGTERM);
  killpg(group, SIGCONT); // a stopped process takes SIGTERM only once it runs
  if (waitGone(kGrace))
    return;
  killpg(group, SIGKILL);
  waitGone(kKillWait);
}

} // namespace gp
