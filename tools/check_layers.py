#!/usr/bin/env python3
"""Checks that the door's folders use each other one way only.

A file under game/X/ may include a header of game/Y/ only when the library game_X links game_Y,
directly or through another game library (as each folder's CMakeLists.txt says). Prints every
include that points the wrong way and exits 1 when there is one.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
game = root / "game"
links = {}
for cmake in game.glob("*/CMakeLists.txt"):
    text = cmake.read_text()
    deps = set()
    for m in re.finditer(r"target_link_libraries\(\s*game_\w+\s+(?:PUBLIC|PRIVATE|INTERFACE)?([^)]*)\)", text):
        deps |= set(re.findall(r"\bgame_(\w+)", m.group(1)))
    links[cmake.parent.name] = deps


def reachable(folder):
    seen, todo = set(), [folder]
    while todo:
        for dep in links.get(todo.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


bad = []
for folder in sorted(links):
    allowed = reachable(folder) | {folder}
    for source in sorted((game / folder).glob("*.*")):
        if source.suffix not in (".cpp", ".h"):
            continue
        for used in re.findall(r'#include "game/(\w+)/', source.read_text()):
            if used not in allowed:
                bad.append(f"{source.relative_to(root)} includes game/{used}/, which game_{folder} does not link")
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
