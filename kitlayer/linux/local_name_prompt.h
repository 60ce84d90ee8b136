// The local name box of a local run (-L): drawn on the sysop's terminal before the door kit
// starts, it reads the name the sysop plays under.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gp {

inline constexpr int kLocalNameLength = 35;
// Where the field starts on the screen (1-based).
inline constexpr int kLocalNameRow = 9;
inline constexpr int kLocalNameColumn = 43;

// The name being typed: each word starts with a capital, the rest is lower case; a full field
// takes no further characters.
class LocalNameField {
public:
  enum class Result { Editing, Done, Cancelled };

  // One key: a printable character, backspace (0x08 or 0x7F), Enter (CR or LF) or Escape.
  // Enter ends the field only once it holds more than spaces.
  Result key(char c);
  const std::string &typed() const { return typed_; }
  // The name with spaces trimmed at both ends.
  std::string name() const;
  // Offset of the cursor inside the field (0 .. kLocalNameLength; at kLocalNameLength it stands on
  // the space after a full field).
  int cursorOffset() const;

private:
  std::string typed_;
  bool capitalNext_ = true; // at the start and after a space
};

// The title of the box (between its side bars, cut or padded to 77 columns): the game's name
// and version for the door, a program's own name for the sysop's tools.
std::string gameLocalNameTitle();
inline constexpr std::string_view kEditorLocalNameTitle = " Grimport 3077 Player Editor";

// The box in code page 437 with ANSI codes: the screen cleared, rows 7 to 10, the cursor at the
// start of the field. An empty title is the game's.
std::string localNameBox(std::string_view title = {});
// Row 9 showing what has been typed (free places as shade characters), the cursor left where the
// next key goes.
std::string localNameFieldRow(const LocalNameField &field);
// Row 9 after Escape, then the colours reset below the box.
std::string localNameCancelRow();

// True when the locale of the environment (LC_ALL, LC_CTYPE, LANG, first one set) is UTF-8.
bool environmentIsUtf8();

enum class LocalNameOutcome { Name, Cancelled, InputClosed };
struct LocalNameAnswer {
  LocalNameOutcome outcome = LocalNameOutcome::InputClosed;
  std::string name;
};

// Draws the box on outFd and reads keys from inFd (put in raw mode while it runs when it is a
// terminal). utf8: code page 437 is translated to UTF-8 on the way out.
LocalNameAnswer askLocalName(int inFd, int outFd, bool utf8, std::string_view title = {});

} // namespace gp
