// Entry point of the door.
#include <cstdio>

int main() {
  std::fputs("Grimport 3077 for Linux: the door is not playable in this build yet.\n", stderr);
  return 10;
}
