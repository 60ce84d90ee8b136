// Entry point of the league utility: one run per start.
#include <string>
#include <vector>

#include "ibbs/gpibbs.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return gp::ibbs::runIbbs(args, gp::ibbs::IbbsEnvironment::fromProcess());
}
