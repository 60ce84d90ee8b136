/*
 * Plays a caller at a running door by waiting for expected text in the output and then sending the
 * keys that answer it. The free functions build the DoorSpec a test starts the door with; the
 * CallerDriver methods then work on that door. They share mark_, the offset in the output up to
 * which text has been consumed: find searches from it, expect and expectFirst move it past their
 * match, and so the order of waits must be the order in which the door prints. The longer walks
 * through menus are chains of these waits, and each starts from the screen where the preceding one
 * stopped.
 */
#include "tests/e2e/caller_driver.h"

#include <cctype>
#include <chrono>

namespace gp::e2e {

using Clock = std::chrono::steady_clock;

namespace {

// The cast matters because std::isdigit is undefined for negative values, and output bytes above
// 0x7F are negative where char is signed.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool endsInDigit(std::string_view text) { return !text.empty() && isDigit(text.back()); }

} // namespace

// Where the text stands in the output after the mark. Reading whole numbers, a text ending in a
// digit is not taken where another digit follows; a match at the very end counts (whether more
// digits follow is not known yet).
size_t CallerDriver::find(std::string_view text) const {
  const std::string &out = door_.output();
  const bool whole = numbers_ == Numbers::Whole && endsInDigit(text);
  size_t at = out.find(text, mark_);
  // With "12" sought in "125 12", the hit at 0 is passed over because a 5 follows, and the one at
  // 4 is taken because the output ends there.
  while (at != std::string::npos && whole && at + text.size() < out.size() &&
         isDigit(out[at + text.size()]))
    at = out.find(text, at + 1);
  return at;
}

DoorSpec socketCaller(const GameDir &dir, const std::string &bbsName, int node,
                      std::optional<uint32_t> seed, const std::vector<std::string> &extra) {
  DoorSpec s;
  s.connection = Connection::Socket;
  s.args = {"-P" + dir.dropDir(), "-NAD"};
  s.args.insert(s.args.end(), extra.begin(), extra.end());
  s.seed = seed;
  Caller caller;
  caller.name = bbsName;
  caller.node = node;
  s.door32Caller = caller;
  return s;
}

DoorSpec telnetCaller(const GameDir &dir, int emulation) {
  DoorSpec s;
  s.connection = Connection::Socket;
  s.args = {"-P" + dir.dropDir()};
  s.door32Caller = Caller{};
  s.door32Emulation = emulation;
  if (emulation == 0)
    s.replies = TerminalReplies::Silent;
  return s;
}

// No drop file caller is set here; the node goes in as an argument of its own after -SYSOP.
DoorSpec sysopConsole(int node) {
  DoorSpec s;
  s.args = {"-SYSOP", std::to_string(node)};
  s.rows = 27;
  return s;
}

testing::AssertionResult CallerDriver::expect(std::string_view text, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const size_t at = find(text);
    // When nothing was found, at is npos and this sum wraps round, so end may be used only after
    // at has been checked.
    const size_t end = at + text.size();
    // A number at the very end may still grow into a longer one: let the output settle.
    if (at != std::string::npos && numbers_ == Numbers::Whole && endsInDigit(text) &&
        end == door_.output().size()) {
      // If "12" ends the output and a 5 arrives during this wait, the new search rejects the match
      // as part of 125.
      door_.pumpFor(milliseconds(30));
      if (door_.output().size() != end)
        continue;
    }
    if (at != std::string::npos) {
      mark_ = end;
      return testing::AssertionSuccess();
    }
    // Checked only after a search has failed, so text already in the output is found even with a
    // zero timeout.
    if (Clock::now() > deadline) {
      auto failure = testing::AssertionFailure();
      // A random street event of a key wait opens with this line: another seed avoids it.
      if (find(fixtureLine(kLineSomethingGoingDown)) != std::string::npos)
        failure << "(a random street event came up; pick another seed) ";
      return failure << "no \"" << text << "\" after: " << door_.output().substr(mark_);
    }
    door_.pumpFor(milliseconds(20));
  }
}

// Returns whichever text stands earliest after mark_, not the first in the list, and moves mark_
// past it. On a timeout mark_ stays put. Unlike expect, it does not let a number at the very end
// of the output settle.
std::optional<std::string> CallerDriver::expectFirst(const std::vector<std::string> &texts,
                                                     milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    size_t best = std::string::npos;
    std::string found;
    for (const std::string &t : texts) {
      const size_t at = find(t);
      // npos is the largest size_t, so a text not found never wins. Of two texts at the same
      // position, the one listed first is kept.
      if (at < best) {
        best = at;
        found = t;
      }
    }
    if (best != std::string::npos) {
      mark_ = best + found.size();
      return found;
    }
    if (Clock::now() > deadline)
      return std::nullopt;
    door_.pumpFor(milliseconds(20));
  }
}

bool CallerDriver::seenSince(std::string_view text) const {
  return find(text) != std::string::npos;
}

// The returned text includes until itself. If until never comes, the test is marked failed but
// goes on, and the result is empty because mark_ has not moved.
std::string CallerDriver::upTo(std::string_view until) {
  const size_t start = mark_;
  EXPECT_TRUE(expect(until));
  return door_.output().substr(start, mark_ - start);
}

// Peeks at the next unconsumed character without moving mark_, so a later expect can still match
// it; 0 means nothing has arrived.
char CallerDriver::next() {
  door_.pumpFor(milliseconds(50));
  return mark_ < door_.output().size() ? door_.output()[mark_] : 0;
}

// Looks at the screen as it stands now, without waiting and regardless of mark_. Rows count from
// 1, which leaves 0 free to mean no such row.
int CallerDriver::rowStarting(std::string_view text) const {
  for (int row = 1; row <= 25; ++row) {
    if (door_.rowText(row).starts_with(text))
      return row;
  }
  return 0;
}

void CallerDriver::line(std::string_view text) {
  door_.sendKeys(text);
  door_.send(kEnter);
}

void CallerDriver::toEntryMenu() {
  ASSERT_TRUE(expect(kLineIntroKeys));
  key("x");
  ASSERT_TRUE(expect("menu ENTRY_2"));
}

// The pauses share one prompt text, and only the advance of mark_ tells them apart. newDay adds a
// pause in front, so a wrong value puts the Enters one screen out of step.
void CallerDriver::entryScreens(bool newDay) {
  key("e");
  if (newDay) {
    ASSERT_TRUE(expect(kLineNewDay));
    ASSERT_TRUE(expect(kLinePressEnter));
    enter();
  }
  ASSERT_TRUE(expect(kLinePressEnter)); // after the status screen
  enter();
  ASSERT_TRUE(expect(kLinePressEnter)); // after the players online
  enter();
  ASSERT_TRUE(expect(kLineNewsChoice)); // the news: Enter leaves
  enter();
  ASSERT_TRUE(expect(kLineMailboxCheck));
}

void CallerDriver::enterUntilMail() {
  // An ASSERT inside a helper returns from that helper alone; this wrapper makes the caller stop
  // too instead of typing keys at the wrong screen.
  ASSERT_NO_FATAL_FAILURE(toEntryMenu());
  ASSERT_NO_FATAL_FAILURE(entryScreens());
}

void CallerDriver::enterToMailSearch() {
  ASSERT_NO_FATAL_FAILURE(enterUntilMail());
  ASSERT_TRUE(expect(kLineMailFrom));
}

void CallerDriver::enterGame(bool newDay) {
  ASSERT_NO_FATAL_FAILURE(toEntryMenu());
  ASSERT_NO_FATAL_FAILURE(entryScreens(newDay));
  ASSERT_TRUE(expect(kLineMainTitle));
}

// Starts at the intro and ends at the entry menu, not in the game: entryScreens can follow, but
// toEntryMenu would wait for an intro already passed.
void CallerDriver::createCharacter(const std::string &name) {
  ASSERT_TRUE(expect(kLineIntroKeys));
  key("x");
  ASSERT_TRUE(expect(kLineCreateQuestion));
  key("y");
  ASSERT_TRUE(expect(kLineNamePrompt));
  line(name);
  ASSERT_TRUE(expect(kLineSexPrompt));
  key("f");
  ASSERT_TRUE(expect(kLineIdentityPrompt));
  key("4");
  ASSERT_TRUE(expect("menu NEW_WIN"));
  line("Ha ha");
  ASSERT_TRUE(expect("menu NEW_LOOSE"));
  line("Ouch");
  ASSERT_TRUE(expect(kLineConfirm));
  key("y");
  ASSERT_TRUE(expect(kLineStartingMoney));
  ASSERT_TRUE(expect("menu ENTRY_2"));
}

void CallerDriver::notice(std::string_view who) {
  ASSERT_TRUE(expect(who, kNoticeWait));
  ASSERT_TRUE(expect(kLinePressEnter));
  enter();
  ASSERT_TRUE(expect(kLineMainTitle));
}

// Stops after Enter without waiting for the main title, unlike notice and noticeLeaving.
void CallerDriver::noticeArrival(std::string_view who) {
  ASSERT_TRUE(expect(who, kNoticeWait));
  ASSERT_TRUE(expect(kLineHitTheStreets)); // notice code 10
  ASSERT_TRUE(expect(kLinePressEnter));
  enter();
}

void CallerDriver::noticeLeaving(std::string_view who) {
  ASSERT_TRUE(expect(who, kNoticeWait));
  ASSERT_TRUE(expect(kLineLeftTheGame)); // notice code 11
  ASSERT_TRUE(expect(kLinePressEnter));
  enter();
  ASSERT_TRUE(expect(kLineMainTitle));
}

void CallerDriver::otherPlaces() {
  key("o");
  ASSERT_TRUE(expect(kLineOtherPlacesKeys));
  ASSERT_TRUE(expect(kLineMinutesAfter));
}

// typed is what the caller enters at the prompt, shownName the name the door offers back for
// confirmation. Returns right after the yes, so the fight's first output is still to be awaited.
void CallerDriver::attack(std::string_view typed, std::string_view shownName) {
  key("p");
  ASSERT_TRUE(expect(kLinePlayerFightTitle));
  key("k");
  ASSERT_TRUE(expect(kLineAttackWhom));
  line(typed);
  ASSERT_TRUE(expect(kLineDoYouMean));
  ASSERT_TRUE(expect(shownName));
  ASSERT_TRUE(expect(kLineQuestionEnd));
  key("y");
}

void CallerDriver::leaveFightMenu() {
  key("q");
  ASSERT_TRUE(expect(kLineMainTitle));
}

// Runs from the main menu back to the main menu. No entry of lines may begin with "/", which would
// bring up the save question early.
void CallerDriver::sendLetter(std::string_view typed, std::string_view shownName,
                              const std::vector<std::string> &lines, std::optional<bool> offer) {
  key("m");
  ASSERT_TRUE(expect(kLineMailTitle));
  key("s");
  ASSERT_TRUE(expect(kLineLetterToWhom));
  line(typed);
  ASSERT_TRUE(expect(kLineDoYouMean));
  ASSERT_TRUE(expect(shownName));
  ASSERT_TRUE(expect(kLineQuestionEnd));
  key("y");
  // An empty offer means the love letter question is not expected; true or false means it must
  // appear and is answered y or n.
  if (offer) {
    ASSERT_TRUE(expect(kLineLoveLetterTo));
    ASSERT_TRUE(expect(kLineLoveLetterToEnd));
    key(*offer ? "y" : "n");
  }
  ASSERT_TRUE(expect(kLineTypeLetter));
  for (const std::string &text : lines)
    line(text);
  // "/" at the start of a line asks at once whether to save, and S answers: no Enter follows
  // (one would be typed ahead into the pause after the letter is posted).
  key("/s");
  ASSERT_TRUE(expect(kLineSent));
  ASSERT_TRUE(expect(kLinePressEnter));
  enter();
  ASSERT_TRUE(expect(kLineMailTitle));
  key("q");
  ASSERT_TRUE(expect(kLineMainTitle));
}

// Returns once the question is answered; after a yes, letterFrom can check the heading of the
// letter.
void CallerDriver::mailNotice(std::string_view sender, int noticeLine, bool readNow) {
  ASSERT_TRUE(expect(kLineIncoming, kNoticeWait));
  ASSERT_TRUE(expect(sender));
  ASSERT_TRUE(expect(noticeLine));
  ASSERT_TRUE(expect(kLineReadMailNow));
  key(readNow ? "y" : "n");
}

void CallerDriver::letterFrom(std::string_view sender, std::string_view recipient) {
  ASSERT_TRUE(expect(kLineLetterFrom));
  ASSERT_TRUE(expect(sender));
  ASSERT_TRUE(expect(kLineMailTo));
  ASSERT_TRUE(expect(recipient));
}

// Does not wait for the door to end, which leaves the farewell text and the exit code to the test.
void CallerDriver::quit() {
  key("q");
  ASSERT_TRUE(expect(kLineQuitQuestion));
  key("y");
}

void CallerDriver::quitAndExit() {
  ASSERT_NO_FATAL_FAILURE(quit());
  ASSERT_EQ(door_.waitExit(), 10);
}

} // namespace gp::e2e
