// The display and input layer over the door kit: the game's one-character colour codes, RIP
// mode, screen saves, single-key answers that keep watching other nodes while the caller thinks,
// number and message-line input, the More prompt of long lists and thousands separators.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/random.h"
#include "common/settings.h"
#include "kitlayer/kit.h"

namespace gp {

// Texts inserted by the codes `v and `w.
inline constexpr std::string_view kVersionText = "0.10";
inline constexpr std::string_view kReleaseText = "WIDE BETA 1";

// Milliseconds from a steady clock; tests hand in a fake one.
using MonotonicClock = std::function<int64_t()>;
MonotonicClock steadyClock();

// What the game plugs into the display layer. Empty hooks do nothing (isBusy: not busy).
struct DisplayHooks {
  // The random street event, run once at the start of each watchful key wait.
  std::function<void()> keyWaitEvent;
  // Notes, mail notices and challenges from other nodes; run during watchful key waits.
  std::function<void()> checkNotices;
  // The busy flag of the player store: set until the player is logged in and while the
  // maintenance wait or the notice check runs. No key wait is watchful while it is set.
  std::function<bool()> isBusy;
  // Line n of the line text file, framed by that many "\n\r" before and after.
  std::function<void(int n, int before, int after)> showLine;
};

// Colour code characters ('0'..'9', '!', '@', '#', '$', '%') and what they select.
// Returns the PC attribute, or -1 when c is not a colour code.
int colourCodeAttribute(char c);
// The ANSI sequence sent for a colour code in RIP mode (and written to ANSI bulletins); empty
// when c is not a colour code.
std::string_view colourCodeSequence(char c);

// The text without its codes: a doubled backquote becomes one backquote, `v and `w become the
// version and release texts, any other code is dropped, and a backquote at the end ends the text.
std::string stripCodes(std::string_view text);
void stripCodesInPlace(std::string &text);

// Writes a field of width columns to an ANSI and a plain bulletin at once: colour codes become
// ANSI sequences in the ANSI text only (0 columns); a doubled backquote is one backquote in both
// (0 columns); `v and `w their texts in both (their length minus one); plain characters go to
// both (1 column each) while the count is below the width; both are then padded with spaces.
void writeCodedField(std::string &ansi, std::string &ascii, std::string_view text, int width);
// The same into two open files. REQUIRES: both files open for writing.
void writeCodedField(std::FILE *ansi, std::FILE *ascii, std::string_view text, int width);

// Decimal text with commas between thousands once it is longer than four characters, the minus
// sign included: 9999, -999, 12,345, -1,000, 4,294,967,295.
std::string formatNumber(int16_t value);
std::string formatNumber(int32_t value);
std::string formatNumber(uint32_t value);

// True when text does not contain needle, both compared in lower case.
bool lacksText(std::string_view needle, std::string_view text);

// Columns a text line takes on a page, its line end "\n\r" included and every backquote with
// the character after it left out. A line counts two on a page when this exceeds 80.
int pagedLength(std::string_view line);

class Display {
public:
  // settings is read for CheckFlagsEvery; random backs randomBelow. All three outlive this.
  Display(Kit &kit, const Settings &settings, Random &random, MonotonicClock clock = {});
  ~Display();
  Display(const Display &) = delete;
  Display &operator=(const Display &) = delete;

  Kit &kit() { return kit_; }
  DisplayHooks &hooks() { return hooks_; }
  Random &random() { return random_; }

  bool ripMode() const { return ripMode_; }
  void setRipMode(bool on) { ripMode_ = on; }
  bool cleanMode() const { return cleanMode_; }
  void setCleanMode(bool on) { cleanMode_ = on; }
  // The caller's screen length from the kit; below 2 it is taken as 24.
  int screenLength() const;

  // Output.
  void showText(std::string_view text);
  void showField(std::string_view text, int width);
  void clearScreen();
  void saveScreen();
  void restoreScreen();
  int saveDepth() const { return saveDepth_; }
  int32_t randomBelow(int32_t n) { return random_.randomBelow(n); }
  // Line n of the line text file through the hook (nothing without one).
  void showLine(int n, int before = 0, int after = 0);

  // Input.
  // Waits for a key of the set and returns it (a lower-case letter is accepted for its upper
  // case when only that is in the set). Watchful unless keys is exactly "YN" or the busy flag is
  // set: the street event and the notice check run at the start, the notice check every
  // CheckFlagsEvery seconds while waiting and once more after the key.
  char getAnswer(std::string_view keys);
  // The press-Enter line (kLinePressEnter), then a wait for Enter.
  void pause();
  // kLineDoYouMean, the question (at most 27 characters without codes), kLineQuestionEnd; true
  // for Y.
  bool askYesNo(std::string_view question);
  // Reads a number; Enter first gives the default, M or > the maximum; a larger number typed is
  // replaced by the maximum, visibly.
  uint32_t inputNumber(uint32_t defaultValue, uint32_t maximum);

  struct MessageLine {
    std::string line;     // at most 78 characters; "/S" save, "/A" abort
    std::string carryOut; // the word cut off by the wrap, to start the next line with
  };
  // Reads one line of a message, starting with carry (shown in bright green).
  MessageLine inputMessageLine(std::string_view carry, bool wrap);

  // The More prompt: shows it, waits for Y, N, = or Enter and erases it. Returns the key
  // ('Y', 'N', '=', '\n' or '\r').
  char morePrompt();

private:
  void emitCode(char code);
  void send(std::string_view text);
  int64_t now() const { return clock_(); }

  Kit &kit_;
  const Settings &settings_;
  Random &random_;
  MonotonicClock clock_;
  DisplayHooks hooks_;
  bool ripMode_ = false;
  bool cleanMode_ = false;
  int saveDepth_ = 0;
  std::unique_ptr<ScreenBuffer> saved_[2];
};

// Pages a list with the More prompt: counts lines from 2, a line counts 2 when its paged length
// exceeds 80, and asks once the count passes the caller's screen length.
class MorePager {
public:
  explicit MorePager(Display &display) : display_(display) {}

  // Call after a line has been shown (text as given to showText, without its line end).
  // Returns false when the caller answered N: the list stops.
  bool lineShown(std::string_view line);
  // Counts a line of a known paged length (line end included).
  bool countLine(int pagedLength);
  bool continuous() const { return continuous_; }
  // True before the first line of a page has been counted.
  bool atPageStart() const { return !continuous_ && count_ == 2; }
  void newPage() { count_ = 2; }

private:
  Display &display_;
  int count_ = 2;
  bool continuous_ = false;
};

} // namespace gp
