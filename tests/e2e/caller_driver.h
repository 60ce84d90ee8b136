// The caller's side of a visit to the real door: its output read in order, keys typed, and the
// steps of a caller's story (log in, go to a menu, send a letter, attack, leave) written once.
// The steps expect the fixture texts of GameDir ("line N", "menu NAME") and expert mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_numbers.h"
#include "tests/e2e/harness.h"

namespace gp::e2e {

// A notice from another node waits for this node's next check of its flags (every 2 seconds).
inline constexpr milliseconds kNoticeWait{8000};

// A caller on a telnet socket: DOOR32.SYS names him (by his BBS name) and his node, -NAD starts
// without the intro's display question, the seed is pinned; extra arguments follow.
DoorSpec socketCaller(const GameDir &dir, const std::string &bbsName = "Test Caller", int node = 1,
                      std::optional<uint32_t> seed = 1, const std::vector<std::string> &extra = {});

// A caller on a telnet socket as the BBS hands him over: DOOR32.SYS (emulation 0 ASCII, which
// answers no probes; 1 ANSI; 3 RIP), the door started with only the drop-file path, so that the
// intro asks for the display mode.
DoorSpec telnetCaller(const GameDir &dir, int emulation = 1);

// The sysop's console of a node (`gp3077 -SYSOP n`) on a terminal of 27 rows: the caller's 25 and
// the two status rows.
DoorSpec sysopConsole(int node = 1);

// How an expected text ending in a digit is found.
enum class Numbers {
  Anywhere, // also where more digits follow: "line 216" then the amount 0 is "line 2160"
  Whole,    // not as the start of a longer number: "line 1" is not "line 10"
};

// Reads a door's output in order: each expected text must come after the one found before.
class CallerDriver {
public:
  explicit CallerDriver(Door &door, Numbers numbers = Numbers::Anywhere)
      : door_(door), numbers_(numbers) {}
  CallerDriver(const CallerDriver &) = delete;
  CallerDriver &operator=(const CallerDriver &) = delete;

  Door &door() { return door_; }
  const Door &door() const { return door_; }

  // Waits for the text after the last one found, and moves past it.
  testing::AssertionResult expect(std::string_view text, milliseconds timeout = kDefaultTimeout);
  // The same for line N of the fixture texts.
  testing::AssertionResult expect(int line, milliseconds timeout = kDefaultTimeout) {
    return expect(fixtureLine(line), timeout);
  }
  // Whichever of the texts comes first (the mark moves past it); nullopt on timeout.
  std::optional<std::string> expectFirst(const std::vector<std::string> &texts,
                                         milliseconds timeout = kDefaultTimeout);
  // True when the text has come since the last one found (without moving on).
  bool seenSince(std::string_view text) const;
  bool seenSince(int line) const { return seenSince(fixtureLine(line)); }
  // The output from the last text found up to the next appearance of `until`.
  std::string upTo(std::string_view until);
  // The character right after the text found last (0 when none has come yet).
  char next();
  // The screen row that begins with the text, or 0.
  int rowStarting(std::string_view text) const;

  void key(std::string_view keys) { door_.sendKeys(keys); }
  void enter() { door_.send(kEnter); }
  void line(std::string_view text);

  // ---- The caller's story ----
  // From the intro (expert mode) to the entry menu.
  void toEntryMenu();
  // From the entry menu through the status screen (after the new day's, when one is owed), the
  // players online and the news, each left with Enter, to the local mail check.
  void entryScreens(bool newDay = false);
  // From the intro to the local mail check.
  void enterUntilMail();
  // The same, on to the search of the player mail.
  void enterToMailSearch();
  // From the intro through the entry screens and the mail check to the main menu's short prompt.
  void enterGame(bool newDay = false);
  // A new player made from the intro: the name, female, the fourth identity, the win and loss
  // lines, confirmed (the starting money shown); ends at the entry menu.
  void createCharacter(const std::string &name);

  // Another player's notice at this node's prompt (an arrival, a leaving), dismissed.
  void notice(std::string_view who);
  void noticeArrival(std::string_view who);
  void noticeLeaving(std::string_view who);

  // The main menu's Other places (its short prompt).
  void otherPlaces();
  // Main menu P, then K and the target chosen by part of his name.
  void attack(std::string_view typed, std::string_view shownName);
  // Back from the player-fight menu's prompt to the main menu's.
  void leaveFightMenu();

  // Sends a letter from the main menu's mail menu and returns to the main prompt. offer: the
  // answer to the offer question, when it is asked.
  void sendLetter(std::string_view typed, std::string_view shownName,
                  const std::vector<std::string> &lines, std::optional<bool> offer = {});
  // A mail notice (kLineSentYouMail for new mail, kLineAnsweredYourMail for a reply) from sender,
  // then the question whether to read the mail now.
  void mailNotice(std::string_view sender, int noticeLine, bool readNow);
  // The head of a letter in the reader: the sender and the recipient.
  void letterFrom(std::string_view sender, std::string_view recipient);

  // Q at the main menu and yes to leaving.
  void quit();
  // The same, and the door ends with errorlevel 10.
  void quitAndExit();

private:
  size_t find(std::string_view text) const;

  Door &door_;
  Numbers numbers_;
  size_t mark_ = 0;
};

namespace detail {
struct OwnDoor {
  OwnDoor(const GameDir &dir, DoorSpec setup) : door(dir, std::move(setup)) {}
  Door door;
};
} // namespace detail

// One caller's visit: the door started for him and driven by CallerDriver.
class Session : private detail::OwnDoor, public CallerDriver {
public:
  Session(const GameDir &dir, DoorSpec setup, Numbers numbers = Numbers::Anywhere)
      : detail::OwnDoor(dir, std::move(setup)), CallerDriver(detail::OwnDoor::door, numbers) {}
  // A socket caller (socketCaller).
  Session(const GameDir &dir, const std::string &bbsName, int node = 1,
          std::optional<uint32_t> seed = 1, const std::vector<std::string> &extra = {})
      : Session(dir, socketCaller(dir, bbsName, node, seed, extra)) {}

  using CallerDriver::door;
};

} // namespace gp::e2e
