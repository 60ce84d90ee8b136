// make_enemies SOURCE OUTDIR: turns the readable enemy list into GPENM.IDX and GPENM.DAT.
// Exit code 0 on success; 1 with a message naming the file and line on any error, in which case
// no output file is changed.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/enemies/enemy_files.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_enemies SOURCE OUTDIR\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string outDir = argv[2];
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "make_enemies: %s: cannot open\n", source.c_str());
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  const auto table = gp::enemies::parseEnemySource(text, source, error);
  if (!table) {
    std::fprintf(stderr, "make_enemies: %s\n", error.c_str());
    return 1;
  }
  if (!gp::enemies::writeEnemyFiles(*table, outDir, error)) {
    std::fprintf(stderr, "make_enemies: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
