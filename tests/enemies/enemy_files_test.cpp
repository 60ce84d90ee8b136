// The shipped enemy files (made at build time from tools/enemies/enemies.txt) and the generator
// that makes them. The files are decoded here on their own, byte by byte, so that a fault in the
// generator's encoder cannot hide behind the same fault in a shared decoder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kLevels = 21;
constexpr size_t kRecordSize = 50;
constexpr size_t kIndexSize = 84;

std::vector<uint8_t> readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int16_t le16(const std::vector<uint8_t> &b, size_t off) {
  return static_cast<int16_t>(static_cast<uint16_t>(b[off] | b[off + 1] << 8));
}

int32_t le32(const std::vector<uint8_t> &b, size_t off) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(b[off]) | static_cast<uint32_t>(b[off + 1]) << 8 |
      static_cast<uint32_t>(b[off + 2]) << 16 | static_cast<uint32_t>(b[off + 3]) << 24);
}

struct Generated {
  std::vector<uint8_t> idx, dat;
};

// A fresh temporary directory, removed with everything in it at the end of the test.
class TempDir {
public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "gpenmXXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path &path() const { return path_; }

private:
  fs::path path_;
};

struct RunResult {
  int exitCode = -1;
  std::string errors;
};

// Runs the generator on `source` written to a file named enemies.txt, output into `dir`/out.
RunResult runGenerator(const TempDir &dir, const std::string &source) {
  const fs::path src = dir.path() / "enemies.txt";
  const fs::path out = dir.path() / "out";
  const fs::path err = dir.path() / "stderr.txt";
  fs::create_directories(out);
  std::ofstream(src, std::ios::binary) << source;
  const std::string command = std::string("'") + GP_BINARY_DIR + "/tools/enemies/make_enemies' '" +
                              src.string() + "' '" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto bytes = readFile(err);
  r.errors.assign(bytes.begin(), bytes.end());
  return r;
}

// A valid source with one enemy for each level; `extra` is inserted as line 3, right after the
// enemy of level 0.
std::string validSource(const std::string &extra = "") {
  std::string s;
  for (int level = 0; level < kLevels; ++level) {
    s += "level " + std::to_string(level) + "\n";
    s += "`2Plain Thug " + std::to_string(level) + " | 10 | 2 | 1 | Knife\n";
    if (level == 0 && !extra.empty())
      s += extra + "\n";
  }
  return s;
}

TEST(ShippedEnemyFiles, IndexNamesRecordsOfTheDataFileAndEveryLevelHasEightEnemies) {
  const fs::path dir = fs::path(GP_BINARY_DIR) / "data";
  const auto idx = readFile(dir / "GPENM.IDX");
  const auto dat = readFile(dir / "GPENM.DAT");
  ASSERT_EQ(idx.size(), kIndexSize) << "GPENM.IDX missing or of the wrong size in " << dir;
  ASSERT_FALSE(dat.empty());
  ASSERT_EQ(dat.size() % kRecordSize, 0u);
  const int count = static_cast<int>(dat.size() / kRecordSize);

  std::set<int> reachable;
  for (int level = 0; level < kLevels; ++level) {
    const int first = le16(idx, 2 * level);
    const int last = le16(idx, 42 + 2 * level);
    SCOPED_TRACE("level " + std::to_string(level));
    EXPECT_GE(first, 0);
    EXPECT_LE(first, last);
    EXPECT_LT(last, count) << "the index names an enemy beyond the data file";
    EXPECT_GE(last - first + 1, 8);
    for (int k = first; k <= last && k < count; ++k)
      reachable.insert(k);
  }
  EXPECT_EQ(static_cast<int>(reachable.size()), count) << "records no level can draw";
}

TEST(ShippedEnemyFiles, EveryRecordIsPlayable) {
  const auto dat = readFile(fs::path(GP_BINARY_DIR) / "data" / "GPENM.DAT");
  ASSERT_FALSE(dat.empty());
  std::set<std::string> names;
  for (size_t off = 0; off + kRecordSize <= dat.size(); off += kRecordSize) {
    SCOPED_TRACE("enemy " + std::to_string(off / kRecordSize));
    size_t len = 0;
    while (len < 36 && dat[off + len] != 0)
      ++len;
    ASSERT_LT(len, 36u) << "name without its NUL";
    const std::string name(reinterpret_cast<const char *>(&dat[off]), len);
    for (size_t i = len; i < 36; ++i)
      EXPECT_EQ(dat[off + i], 0) << "stray byte after the name";
    for (size_t i = 0; i < len; ++i) {
      EXPECT_GE(dat[off + i], 32);
      EXPECT_LE(dat[off + i], 126);
      if (name[i] == '`') {
        ASSERT_LT(i + 1, len) << name;
        EXPECT_NE(std::string("0123456789!@#$%").find(name[i + 1]), std::string::npos) << name;
        ++i;
      }
    }
    EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
    // At least 2: the money reward draws a random number below half the hit points.
    EXPECT_GE(le32(dat, off + 36), 2) << name;
    EXPECT_GT(le32(dat, off + 40), 0) << name;
    EXPECT_GE(le32(dat, off + 44), 0) << name;
    EXPECT_LE(dat[off + 48], 10) << name << ": enemies do not carry the bomb";
    EXPECT_EQ(dat[off + 49], 0);
  }
}

TEST(EnemyGenerator, WritesTheRecordLayoutByteForByte) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string source = "# comment line\n\nlevel 0\n"
                       "`4Bob `@the Slob | 305419896 | 0 | 2147483647 | granade launcher\n"
                       "  Al   |  2 | 7 | 0 | 3   \r\n";
  for (int level = 1; level < kLevels; ++level)
    source += "level " + std::to_string(level) + "\nX" + std::to_string(level) +
              " | 100 | 1 | 1 | Hands\n";
  const RunResult r = runGenerator(dir, source);
  ASSERT_EQ(r.exitCode, 0) << r.errors;

  const auto dat = readFile(dir.path() / "out" / "GPENM.DAT");
  const auto idx = readFile(dir.path() / "out" / "GPENM.IDX");
  ASSERT_EQ(dat.size(), 22 * kRecordSize);
  ASSERT_EQ(idx.size(), kIndexSize);

  std::vector<uint8_t> expected(kRecordSize, 0);
  const std::string name = "`4Bob `@the Slob";
  std::copy(name.begin(), name.end(), expected.begin());
  const uint8_t numbers[] = {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 9, 0};
  std::copy(std::begin(numbers), std::end(numbers), expected.begin() + 36);
  EXPECT_EQ(std::vector<uint8_t>(dat.begin(), dat.begin() + kRecordSize), expected);

  std::vector<uint8_t> second(kRecordSize, 0);
  second[0] = 'A';
  second[1] = 'l';
  second[36] = 2;
  second[40] = 7;
  second[48] = 3;
  EXPECT_EQ(std::vector<uint8_t>(dat.begin() + kRecordSize, dat.begin() + 2 * kRecordSize), second);

  // Level 0 holds enemies 0 and 1; level L (1..20) holds enemy L + 1 alone.
  EXPECT_EQ(le16(idx, 0), 0);
  EXPECT_EQ(le16(idx, 42), 1);
  for (int level = 1; level < kLevels; ++level) {
    EXPECT_EQ(le16(idx, 2 * level), level + 1);
    EXPECT_EQ(le16(idx, 42 + 2 * level), level + 1);
  }
}

TEST(EnemyGenerator, RejectsMalformedSourceNamingFileAndLine) {
  struct Case {
    std::string source;
    std::string where;   // "enemies.txt:N:"
    std::string message; // part of the complaint
  };
  const std::string longName(36, 'x');
  // Level 0 with 32,768 enemies fills every enemy number the index can hold; the next level
  // cannot start (its number once wrapped to -32768 and let the empty levels through).
  std::string fullLevel = "level 0\n";
  for (int i = 0; i < 32768; ++i)
    fullLevel += "Thug | 10 | 2 | 1 | Knife\n";
  for (int level = 1; level < kLevels; ++level)
    fullLevel += "level " + std::to_string(level) + "\n";
  const Case cases[] = {
      {fullLevel, "enemies.txt:32770:", "level 1 would start at enemy number 32768"},
      {validSource("Only | three | fields"), "enemies.txt:3:", "expected 5 fields"},
      {validSource("Six | 10 | 2 | 1 | Knife | extra"), "enemies.txt:3:", "expected 5 fields"},
      {validSource("Weakling | 1 | 2 | 1 | Knife"), "enemies.txt:3:", "hit points"},
      {validSource("Ghost | ten | 2 | 1 | Knife"), "enemies.txt:3:", "hit points"},
      {validSource("Huge | 2147483648 | 2 | 1 | Knife"), "enemies.txt:3:", "hit points"},
      {validSource("Softie | 10 | -1 | 1 | Knife"), "enemies.txt:3:", "attack"},
      {validSource("Softie | 10 | 2 | 1x | Knife"), "enemies.txt:3:", "defence"},
      {validSource("Armed | 10 | 2 | 1 | 12"), "enemies.txt:3:", "weapon"},
      {validSource("Armed | 10 | 2 | 1 | Banana"), "enemies.txt:3:", "weapon"},
      {validSource(longName + " | 10 | 2 | 1 | Knife"), "enemies.txt:3:", "at most 35"},
      {validSource("`xOdd Colour | 10 | 2 | 1 | Knife"), "enemies.txt:3:", "colour code"},
      {validSource("Trailing` | 10 | 2 | 1 | Knife"), "enemies.txt:3:", "colour code"},
      {validSource("`4`5 | 10 | 2 | 1 | Knife"), "enemies.txt:3:", "no visible text"},
      {validSource("level 5"), "enemies.txt:3:", "out of order"},
      {validSource("level twenty"), "enemies.txt:3:", "level N"},
      {"Early Bird | 10 | 2 | 1 | Knife\nlevel 0\n", "enemies.txt:1:", "before the first"},
      {"level 0\nlevel 1\n", "enemies.txt:2:", "level 0 has no enemies"},
      {"level 0\nA | 10 | 2 | 1 | Knife\n", "enemies.txt:3:", "levels 0 to 20 are needed"},
      {"# nothing here\n", "enemies.txt:2:", "no \"level N\" line"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.source.substr(0, 120));
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const RunResult r = runGenerator(dir, c.source);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find(c.where), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_TRUE(fs::is_empty(dir.path() / "out")) << "a failed run left output behind";
  }
}

TEST(EnemyGenerator, FailedRunKeepsThePreviousFiles) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(runGenerator(dir, validSource()).exitCode, 0);
  const auto before = readFile(dir.path() / "out" / "GPENM.DAT");
  ASSERT_EQ(runGenerator(dir, validSource("Broken | 10 | 2 | 1")).exitCode, 1);
  EXPECT_EQ(readFile(dir.path() / "out" / "GPENM.DAT"), before);
  EXPECT_EQ(readFile(dir.path() / "out" / "GPENM.IDX").size(), kIndexSize);
}

} // namespace
