/*
 * Asks for a name in a box drawn with ANSI sequences and code page 437 characters, before the kit
 * itself is running. askLocalName holds the loop: it reads one byte at a time, drops cursor and
 * function key sequences, gives the rest to a LocalNameField and repaints the field row after each
 * key that leaves the prompt open. The field holds the typed text and decides when the prompt is
 * done or cancelled, while the row builders only return strings. Two guard objects change the
 * terminal mode and SIGHUP for the length of the call and put both back on every return.
 */
#include "kitlayer/linux/local_name_prompt.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kitlayer/display.h"
#include "kitlayer/linux/cp437.h"

namespace gp {
namespace {

constexpr char kShade = '\xb0';
constexpr char kVertical = '\xba';
constexpr std::string_view kBoxColour = "\x1b[0;34;46m"; // blue on cyan
// The side bars add two, so a row is 79 columns wide. The name row has to fill the same 77: 41 for
// the prompt text, 35 for the field and 1 blank.
constexpr size_t kBoxInside = 77;                        // columns between the side bars
constexpr std::string_view kPromptText = " Starting in local mode input your name: ";

std::string cursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string horizontal(char left, char right) {
  std::string row(1, left);
  row.append(77, '\xcd');
  row += right;
  return row;
}

// Keeps the terminal in raw mode while the box is up.
class RawMode {
public:
  explicit RawMode(int fd) : fd_(fd) {
    // Piped input is no terminal, so active_ stays false and the destructor has nothing to
    // restore.
    if (!isatty(fd) || tcgetattr(fd, &saved_) != 0)
      return;
    termios raw = saved_;
    // Raw mode also turns off signal keys: Ctrl-C arrives as byte 3, which the field ignores.
    cfmakeraw(&raw);
    raw.c_oflag |= OPOST; // the box is drawn with explicit positions; keep output processing
    if (tcsetattr(fd, TCSANOW, &raw) == 0)
      active_ = true;
  }
  ~RawMode() {
    if (active_)
      tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawMode(const RawMode &) = delete;
  RawMode &operator=(const RawMode &) = delete;

private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// While the box is up the kit has no handlers yet: a terminal that goes away must end the prompt
// through its input (end of file or EIO), not kill the door with SIGHUP.
class HangUpIgnored {
public:
  HangUpIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    active_ = sigaction(SIGHUP, &ignore, &saved_) == 0;
  }
  ~HangUpIgnored() {
    if (active_)
      sigaction(SIGHUP, &saved_, nullptr);
  }
  HangUpIgnored(const HangUpIgnored &) = delete;
  HangUpIgnored &operator=(const HangUpIgnored &) = delete;

private:
  struct sigaction saved_ {};
  bool active_ = false;
};

// -1: end of input; -2: nothing within the time.
int readByte(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  while (true) {
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR)
      continue;
    if (r == 0)
      return -2;
    if (r < 0)
      return -1;
    // Unsigned, so that byte 0xff is returned as 255 and can't be mistaken for -1.
    unsigned char c;
    ssize_t n = read(fd, &c, 1);
    if (n == 1)
      return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    return -1;
  }
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

} // namespace

LocalNameField::Result LocalNameField::key(char c) {
  if (c == '\x1b')
    return Result::Cancelled;
  // A name of spaces alone counts as empty, so Enter leaves the prompt open.
  if (c == '\r' || c == '\n')
    return name().empty() ? Result::Editing : Result::Done;
  if (c == '\x08' || c == '\x7f') {
    if (!typed_.empty())
      typed_.pop_back();
    // Worked out again from what is left: deleting the S of "John S" leaves a space at the end, so
    // the next letter is a capital again.
    capitalNext_ = typed_.empty() || typed_.back() == ' ';
    return Result::Editing;
  }
  auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte > 0x7e)
    return Result::Editing;
  // A full field takes no more characters: what has been typed stays as it is.
  if (typed_.size() >= kLocalNameLength)
    return Result::Editing;
  // Case is forced, whatever was typed: after "John ", the keys "sMITH" give "Smith".
  typed_ += static_cast<char>(capitalNext_ ? std::toupper(byte) : std::tolower(byte));
  capitalNext_ = c == ' ';
  return Result::Editing;
}

std::string LocalNameField::name() const {
  size_t first = typed_.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  size_t last = typed_.find_last_not_of(' ');
  return typed_.substr(first, last - first + 1);
}

int LocalNameField::cursorOffset() const {
  return static_cast<int>(std::min<size_t>(typed_.size(), kLocalNameLength));
}

std::string gameLocalNameTitle() {
  char title[64];
  // The precision arguments bound the reads, since a string_view need not end in a null byte.
  std::snprintf(title, sizeof title, " Grimport 3077 v%-5.*s %-20.*s",
                static_cast<int>(kVersionText.size()), kVersionText.data(),
                static_cast<int>(kReleaseText.size()), kReleaseText.data());
  return title;
}

std::string localNameBox(std::string_view title) {
  std::string out = "\x1b[0m\x1b[2J";
  out += kBoxColour;
  out += cursorTo(7, 1) + horizontal('\xc9', '\xbb');

  std::string inside = title.empty() ? gameLocalNameTitle() : std::string(title);
  // Pads a short title and cuts a long one, which keeps the right bar in its column.
  inside.resize(kBoxInside, ' ');
  out += cursorTo(8, 1) + kVertical + inside + kVertical;

  out += cursorTo(9, 1) + kVertical + std::string(kPromptText) +
         std::string(kLocalNameLength, kShade) + ' ' + kVertical;
  out += cursorTo(10, 1) + horizontal('\xc8', '\xbc');
  out += cursorTo(kLocalNameRow, kLocalNameColumn);
  return out;
}

std::string localNameFieldRow(const LocalNameField &field) {
  std::string out(kBoxColour);
  out += cursorTo(kLocalNameRow, kLocalNameColumn);
  // Typed spaces show as spaces; only the free places carry the shade pattern.
  std::string shown = field.typed();
  // Refills the free places on each repaint, so a deleted character turns back into shade.
  shown.resize(kLocalNameLength, kShade);
  out += shown;
  out += cursorTo(kLocalNameRow, kLocalNameColumn + field.cursorOffset());
  return out;
}

std::string localNameCancelRow() {
  std::string out(kBoxColour);
  // Repaints the row from column 1 at the same width: 41 + 1 + 14 + 20 + 1 = 77 between the bars.
  out += cursorTo(kLocalNameRow, 1) + kVertical + std::string(kPromptText) + kShade +
         " Canceled ... " + std::string(20, kShade) + ' ' + kVertical;
  out += "\x1b[0m" + cursorTo(12, 1);
  return out;
}

bool environmentIsUtf8() {
  const char *value = nullptr;
  // The first variable that is not empty decides alone: LC_ALL=C gives false even if LANG names
  // UTF-8.
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value)
    return false;
  std::string upper;
  for (const char *p = value; *p; ++p)
    upper += static_cast<char>(std::toupper(*p));
  return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
}

LocalNameAnswer askLocalName(int inFd, int outFd, bool utf8, std::string_view title) {
  auto show = [&](const std::string &cp437) {
    writeAll(outFd, utf8 ? Cp437ToUtf8Stream().translate(cp437) : cp437);
  };
  // Declared before raw, so it is destroyed after it: SIGHUP is still ignored while the terminal
  // mode is restored.
  HangUpIgnored hangUp;
  RawMode raw(inFd);
  LocalNameField field;
  show(localNameBox(title));
  while (true) {
    int c = readByte(inFd, -1);
    if (c < 0) {
      show("\x1b[0m" + cursorTo(12, 1));
      return {LocalNameOutcome::InputClosed, {}};
    }
    if (c == 0x1b) {
      // A cursor or function key sends ESC [ ... or ESC O x: not a cancel. Swallow it.
      int next = readByte(inFd, 30);
      if (next == '[' || next == 'O') {
        for (int i = 0; i < 16; ++i) {
          int k = readByte(inFd, 30);
          // A byte from 0x40 to 0x7e ends the sequence, as "~" does in ESC [ 3 ~. A second "[" is
          // passed over, so ESC [ [ A is swallowed whole and its A doesn't land in the name.
          if (k < 0 || (k >= 0x40 && k <= 0x7e && !(next == '[' && k == '[')))
            break;
        }
        continue;
      }
    }
    switch (field.key(static_cast<char>(c))) {
    case LocalNameField::Result::Editing:
      show(localNameFieldRow(field));
      break;
    case LocalNameField::Result::Cancelled:
      show(localNameCancelRow());
      return {LocalNameOutcome::Cancelled, {}};
    case LocalNameField::Result::Done:
      show("\x1b[0m");
      return {LocalNameOutcome::Name, field.name()};
    }
  }
}

} // namespace gp
