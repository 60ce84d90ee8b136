// Entry point of the player editor: one sysop's session per run.
#include <string>
#include <vector>

#include "editor/player_editor.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return gp::editor::runEditor(args, gp::editor::EditorEnvironment::fromProcess());
}
