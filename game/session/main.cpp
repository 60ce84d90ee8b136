// Entry point of the door: one caller (or one command-line job) per run.
#include <string>
#include <vector>

#include "game/door/door_context.h"
#include "game/session/startup.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  gp::StartupEnvironment env = gp::StartupEnvironment::fromProcess();
  gp::DoorContext context;
  return gp::runDoor(context, args, env);
}
