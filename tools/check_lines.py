#!/usr/bin/env python3
"""Check the line text files (LINES.DAT, LINESC.DAT, LINES.RIP, LINESC.RIP).

Line N of a line text file is message N of the game, so a single broken line
shifts or spoils every message after it. This script catches what breaks the
files before a caller sees it:

  errors (exit status 1)
    - fewer lines than the game uses (471), or more than the index holds (749)
    - a line longer than 299 characters (the reader cuts it, and the rest
      would be read as the next message)
    - a bare CR inside a line, a tab, a NUL byte
    - a backquote code the display layer does not know (valid: 0-9 ! @ # $ %
      v w, and a doubled backquote for one backquote)
    - a missing line end after the last line
    - an ESC byte in a .DAT file (RIP commands belong in the .RIP files)
    - in a .RIP file: a RIP pop-up line that does not start with the pop-up
      opening, colour codes inside a line that carries RIP commands, or
      characters inside the pop-up text that end the pop-up early

  warnings (exit status 0 unless --strict)
    - a line wider than 79 visible columns on an 80-column screen
    - a line that only fits the 299-character limit without its line end
    - lines ended by LF only (accepted by the game; DOS-era editors may
      prefer CR LF)

Usage: check_lines.py [--strict] [FILE ...]
Without files, the four line text files of the data directory next to this
script's directory are checked.
"""

import argparse
import pathlib
import sys

MIN_LINES = 471
MAX_LINES = 749
MAX_CHARS = 299
SCREEN_WIDTH = 79
COLOUR_CODES = set("0123456789!@#$%")
INSERT_CODES = {"v": "0.10", "w": "WIDE BETA 1"}
RIP_OPEN = "!|1\x1b0000(("
# Inside the text of a pop-up these end or split the pop-up.
RIP_TEXT_BREAKERS = set("|\\!():,^`")
DEFAULT_FILES = ["LINES.DAT", "LINESC.DAT", "LINES.RIP", "LINESC.RIP"]


class Report:
    def __init__(self):
        self.errors = 0
        self.warnings = 0

    def error(self, where, message):
        self.errors += 1
        print(f"{where}: error: {message}")

    def warning(self, where, message):
        self.warnings += 1
        print(f"{where}: warning: {message}")


def code_problems(text):
    """Yields a message for each backquote code the display layer does not know."""
    i = 0
    while i < len(text):
        if text[i] != "`":
            i += 1
            continue
        if i + 1 >= len(text):
            yield "backquote at the end of the line"
            return
        c = text[i + 1]
        if c != "`" and c not in COLOUR_CODES and c not in INSERT_CODES:
            yield f"unknown code `{c} at column {i + 1}"
        i += 2


def visible_width(text):
    width = 0
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "`" and i + 1 < len(text):
            c = text[i + 1]
            if c == "`":
                width += 1
            elif c in INSERT_CODES:
                width += len(INSERT_CODES[c])
            i += 2
            continue
        width += 1
        i += 1
    return width


def check_rip_line(where, text, report):
    """Checks a .RIP line that carries RIP commands (an ESC byte or a pop-up end)."""
    has_esc = "\x1b" in text
    closes = "))|#|#|#" in text
    if not has_esc and not closes and "((" not in text:
        return False
    if "`" in text:
        report.error(where, "colour codes inside a line that carries RIP commands")
    if has_esc:
        if not text.startswith(RIP_OPEN):
            report.error(where, "ESC outside the pop-up opening '!|1<ESC>0000(('")
        popup = text[len(RIP_OPEN):] if text.startswith(RIP_OPEN) else ""
    else:
        start = text.find("((")
        popup = text[start + 2:] if start >= 0 else text
    end = popup.find("::")
    question = popup if end < 0 else popup[:end]
    bad = sorted(set(question) & RIP_TEXT_BREAKERS)
    if bad:
        report.error(where, "pop-up text holds " + " ".join(repr(c) for c in bad))
    rest = text[len(RIP_OPEN):] if text.startswith(RIP_OPEN) else text
    if text.startswith(RIP_OPEN) and "\x1b" in rest:
        report.error(where, "more than one ESC in the line")
    return True


def check_file(path, report):
    data = path.read_bytes()
    name = str(path)
    is_rip = path.suffix.upper() == ".RIP"
    if not data:
        report.error(name, "file is empty")
        return
    if not data.endswith(b"\n"):
        report.error(name, "the last line has no line end")
    raw_lines = data.split(b"\n")
    if raw_lines and raw_lines[-1] == b"":
        raw_lines.pop()
    lf_only = 0
    for number, raw in enumerate(raw_lines, start=1):
        where = f"{name}:{number}"
        eol = 1
        if raw.endswith(b"\r"):
            raw = raw[:-1]
            eol = 2
        else:
            lf_only += 1
        text = raw.decode("latin-1")
        if "\r" in text:
            report.error(where, "CR inside the line")
        if "\t" in text:
            report.error(where, "tab in the line")
        if "\x00" in text:
            report.error(where, "NUL byte in the line")
        if len(text) > MAX_CHARS:
            report.error(where, f"{len(text)} characters, more than {MAX_CHARS}")
        elif len(text) + eol > MAX_CHARS:
            report.warning(where, "fits the length limit only without its line end")
        for problem in code_problems(text):
            report.error(where, problem)
        carries_rip = False
        if is_rip:
            carries_rip = check_rip_line(where, text, report)
        elif "\x1b" in text:
            report.error(where, "ESC byte in a non-RIP line file")
        if not carries_rip and visible_width(text) > SCREEN_WIDTH:
            report.warning(
                where, f"{visible_width(text)} visible columns, wider than {SCREEN_WIDTH}"
            )
    count = len(raw_lines)
    if count < MIN_LINES:
        report.error(name, f"{count} lines; the game uses at least {MIN_LINES}")
    if count > MAX_LINES:
        report.error(name, f"{count} lines; the game indexes at most {MAX_LINES}")
    if lf_only:
        report.warning(name, f"{lf_only} lines end with LF only (CR LF is usual)")


def main(argv):
    parser = argparse.ArgumentParser(description="Check the game's line text files.")
    parser.add_argument("--strict", action="store_true", help="treat warnings as errors")
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    args = parser.parse_args(argv)
    files = args.files
    if not files:
        data_dir = pathlib.Path(__file__).resolve().parent.parent / "data"
        files = [data_dir / n for n in DEFAULT_FILES]
    report = Report()
    for path in files:
        if not path.is_file():
            report.error(str(path), "file not found")
            continue
        check_file(path, report)
    print(f"{len(files)} file(s) checked: {report.errors} error(s), {report.warnings} warning(s)")
    failed = report.errors or (args.strict and report.warnings)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
