/*
 * Converts the enemy list between a readable source text, an EnemyTable in memory and the pair
 * GPENM.IDX and GPENM.DAT. The table keeps the records of all levels in one vector, and the index
 * names the first and last enemy number of a level, both inclusive and counted from 0.
 * parseEnemySource builds the two together from text, loadEnemyFiles reads them back and checks
 * that they agree, and writeEnemyFiles stores them. The three report failure through their return
 * value and put a message for the user in `error`.
 */
#include "tools/enemies/enemy_files.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "common/file_io.h"

namespace gp::enemies {
namespace {

// Returns a view into the caller's text without copying, so that text must outlive the result. A
// carriage return is stripped at the end alone, which is enough for files with CR LF line ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Folds just the letters A to Z and does not consult the locale, so the result is the same on
// every machine.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

// A whole decimal number from `lo` to `hi`, nothing else.
std::optional<int64_t> parseNumber(std::string_view s, int64_t lo, int64_t hi) {
  int64_t v = 0;
  if (s.empty())
    return std::nullopt;
  // from_chars takes no leading space or plus sign and reports a value too large for 64 bits as an
  // error. Comparing `end` with the end of the text refuses trailing characters, so "12x" fails
  // although 12 was read.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
    return std::nullopt;
  return v;
}

bool isColourCode(char c) {
  return (c >= '0' && c <= '9') || c == '!' || c == '@' || c == '#' || c == '$' || c == '%';
}

// Checks an enemy name: printable ASCII, well-formed colour codes, some visible text, and room
// for the terminating NUL. Returns an empty string when fine, else the complaint.
std::string checkName(std::string_view name) {
  // The comparison is >= because one byte of the field is kept for the NUL. Colour codes count
  // toward the length, although they do not show on the screen.
  if (name.size() >= EnemyRecord::kNameSize)
    return "name is " + std::to_string(name.size()) +
           " bytes long with its colour codes; at most " +
           std::to_string(EnemyRecord::kNameSize - 1) + " fit";
  size_t visible = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c > 126)
      return "name holds a character that is not printable ASCII (byte " + std::to_string(c) + ")";
    // A backquote and its code are stepped over as a pair and add nothing to the visible count:
    // "`4Al" is four bytes with two visible characters. A backquote at the very end has no code
    // and is refused.
    if (c == '`') {
      if (i + 1 >= name.size() || !isColourCode(name[i + 1]))
        return "a backquote in the name must be followed by a colour code (0-9 ! @ # $ %)";
      ++i;
      continue;
    }
    if (c == '|')
      return "name holds a '|'";
    if (c != ' ')
      ++visible;
  }
  // Reached by an empty name as well as by one made up of spaces and colour codes.
  if (visible == 0)
    return "name has no visible text";
  return {};
}

// Tries a number first, then the names; a name's position in kWeaponNames is its weapon number. A
// number out of range falls through to the names, matches none of them and ends as nullopt.
std::optional<int> parseWeapon(std::string_view s) {
  if (auto n = parseNumber(s, 0, kWeapons - 1))
    return static_cast<int>(*n);
  for (int w = 0; w < kWeapons; ++w)
    if (equalsIgnoringCase(s, kWeaponNames[w]))
      return w;
  return std::nullopt;
}

bool readWholeFile(const std::string &path, std::vector<uint8_t> &out, std::string &error) {
  // The gp:: is needed: without it the call would find this three-argument function, which hides
  // the shared one of the same name.
  std::optional<std::vector<uint8_t>> bytes = gp::readWholeFile(path);
  if (!bytes) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  out = std::move(*bytes);
  return true;
}

bool writeFileAtomically(const std::string &path, const uint8_t *data, size_t size,
                         std::string &error) {
  // The new contents are prepared under the target's name plus .tmp. `error` is set on failure
  // alone, so after a success it still holds what the caller had in it.
  const FileStatus status =
      replaceFileWhole(path, std::span<const uint8_t>(data, size), path + ".tmp");
  if (!status.ok())
    error = status.message();
  return status.ok();
}

} // namespace

std::optional<EnemyTable> parseEnemySource(std::string_view text, std::string_view sourceName,
                                           std::string &error) {
  EnemyTable table;
  // -1 means that no level line has been seen. It also makes the order check below expect level 0
  // first.
  int currentLevel = -1;
  int lineNumber = 0;
  // Captures by reference, so a message carries the line number at the moment of the failure.
  // Returning nullopt lets the callers write `return fail(...)`.
  auto fail = [&](const std::string &message) {
    error = std::string(sourceName) + ":" + std::to_string(lineNumber) + ": " + message;
    return std::nullopt;
  };
  // Fixes the last enemy number of the open level, or returns false if the level got no enemies.
  // With three enemies in level 0, first is 0 and last becomes 2; level 1 then starts at 3, and
  // closing it at once finds 2 < 3 and fails. Before the first level there is nothing to close.
  auto closeLevel = [&]() -> bool {
    if (currentLevel < 0)
      return true;
    if (table.records.empty() ||
        static_cast<int>(table.records.size()) - 1 < table.index.first[currentLevel])
      return false;
    table.index.last[currentLevel] = static_cast<int16_t>(table.records.size() - 1);
    return true;
  };

  size_t pos = 0;
  while (pos < text.size()) {
    // A last line without a line feed ends at the end of the text. `pos` then goes one past the
    // size, which stops the loop.
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    // A # starts a comment just at the beginning of a line; further on it may be a colour code in
    // a name. Skipped lines are still counted, so messages match the editor.
    if (line.empty() || line.front() == '#')
      continue;

    // The search for a bar keeps an enemy whose name begins with "level" from being taken for a
    // level line.
    if (line.substr(0, 5) == "level" && line.find('|') == std::string_view::npos) {
      const auto rest = trim(line.substr(5));
      const auto n = parseNumber(rest, 0, kLevels - 1);
      // The line is already trimmed, so the rest gets shorter than the line minus 5 only if blanks
      // follow the word. "level 3" leaves 1 character of 2 and passes; "level3" leaves 1 of 1 and
      // is refused.
      if (!n || rest.size() == line.size() - 5)
        return fail("expected \"level N\" with N from 0 to 20");
      // Levels must come in ascending order without gaps or repeats, so a level's enemies form one
      // unbroken range of numbers.
      if (*n != currentLevel + 1)
        return fail("level " + std::to_string(*n) + " out of order; expected level " +
                    std::to_string(currentLevel + 1));
      // Must run before currentLevel changes, since closeLevel stores its result under the level
      // that is ending.
      if (!closeLevel())
        return fail("level " + std::to_string(currentLevel) + " has no enemies");
      currentLevel = static_cast<int>(*n);
      // The level's first enemy number must fit the index like every other.
      if (table.records.size() >= static_cast<size_t>(kMaxRecords))
        return fail("too many enemies; level " + std::to_string(currentLevel) +
                    " would start at enemy number " + std::to_string(table.records.size()) +
                    " and the index holds enemy numbers up to 32767");
      table.index.first[currentLevel] = static_cast<int16_t>(table.records.size());
      continue;
    }

    if (currentLevel < 0)
      return fail("enemy before the first \"level N\" line");

    std::vector<std::string_view> fields;
    size_t start = 0;
    // Empty fields are kept, so two bars in a row count as a field of their own and a forgotten
    // column shows up in the count or in that field's own check.
    while (true) {
      const size_t bar = line.find('|', start);
      fields.push_back(
          trim(line.substr(start, bar == std::string_view::npos ? line.npos : bar - start)));
      if (bar == std::string_view::npos)
        break;
      start = bar + 1;
    }
    if (fields.size() != 5)
      return fail("expected 5 fields separated by '|' (name | hit points | attack | defence | "
                  "weapon), found " +
                  std::to_string(fields.size()));

    EnemyRecord r;
    // The name is checked before it is stored, so its length is known to fit the fixed-size field.
    if (const auto complaint = checkName(fields[0]); !complaint.empty())
      return fail(complaint);
    r.name.set(fields[0]);
    // At least 2 hit points: the money reward draws a random number below half the hit points.
    const auto hp = parseNumber(fields[1], 2, std::numeric_limits<int32_t>::max());
    if (!hp)
      return fail("hit points must be a whole number from 2 to 2147483647, not \"" +
                  std::string(fields[1]) + "\"");
    const auto attack = parseNumber(fields[2], 0, std::numeric_limits<int32_t>::max());
    if (!attack)
      return fail("attack must be a whole number from 0 to 2147483647, not \"" +
                  std::string(fields[2]) + "\"");
    const auto defence = parseNumber(fields[3], 0, std::numeric_limits<int32_t>::max());
    if (!defence)
      return fail("defence must be a whole number from 0 to 2147483647, not \"" +
                  std::string(fields[3]) + "\"");
    const auto weapon = parseWeapon(fields[4]);
    if (!weapon)
      return fail("weapon must be a number from 0 to 11 or a weapon name, not \"" +
                  std::string(fields[4]) + "\"");
    // The range checks above make these narrowing casts exact.
    r.hitPoints = static_cast<int32_t>(*hp);
    r.attack = static_cast<int32_t>(*attack);
    r.defence = static_cast<int32_t>(*defence);
    r.weapon = static_cast<uint8_t>(*weapon);
    // Tested before the push, when the vector's size equals the number the new enemy would get.
    if (table.records.size() >= static_cast<size_t>(kMaxRecords))
      return fail("too many enemies; the index holds enemy numbers up to 32767");
    table.records.push_back(std::move(r));
  }

  // Moves one past the last line read, so the complaints below point to the end of the file.
  ++lineNumber;
  if (currentLevel < 0)
    return fail("no \"level N\" line in the file");
  // No further level line follows to close the last level, so it is closed here; without this its
  // last enemy number would stay unset.
  if (!closeLevel())
    return fail("level " + std::to_string(currentLevel) + " has no enemies");
  if (currentLevel != kLevels - 1)
    return fail("the file ends after level " + std::to_string(currentLevel) +
                "; levels 0 to 20 are needed");
  return table;
}

std::optional<EnemyTable> loadEnemyFiles(const std::string &dir, std::string &error) {
  std::vector<uint8_t> idxBytes;
  std::vector<uint8_t> datBytes;
  const std::string idxPath = dir + "/GPENM.IDX";
  const std::string datPath = dir + "/GPENM.DAT";
  if (!readWholeFile(idxPath, idxBytes, error) || !readWholeFile(datPath, datBytes, error))
    return std::nullopt;
  // The size must match exactly, because the decoder takes a span of fixed length and could not
  // notice a short file.
  if (idxBytes.size() != EnemyIndex::kSize) {
    error = idxPath + ": " + std::to_string(idxBytes.size()) + " bytes; expected " +
            std::to_string(EnemyIndex::kSize);
    return std::nullopt;
  }
  // A remainder means a cut or foreign file. An empty file has no remainder, so it needs its own
  // test.
  if (datBytes.empty() || datBytes.size() % EnemyRecord::kSize != 0) {
    error = datPath + ": " + std::to_string(datBytes.size()) +
            " bytes is not a whole number of 50-byte records";
    return std::nullopt;
  }
  EnemyTable table;
  table.index = EnemyIndex::decode(
      std::span<const uint8_t, EnemyIndex::kSize>(idxBytes.data(), EnemyIndex::kSize));
  for (size_t off = 0; off < datBytes.size(); off += EnemyRecord::kSize)
    table.records.push_back(EnemyRecord::decode(
        std::span<const uint8_t, EnemyRecord::kSize>(datBytes.data() + off, EnemyRecord::kSize)));
  const auto count = static_cast<int>(table.records.size());
  // After this loop a level's range can be used to index the records without further checks: the
  // first number is not negative, the last is not below it, and both lie inside the data. Unlike
  // in the source text, ranges may overlap or leave records unused.
  for (int l = 0; l < kLevels; ++l) {
    const int f = table.index.first[l];
    const int t = table.index.last[l];
    if (f < 0 || t < f || t >= count) {
      error = idxPath + ": level " + std::to_string(l) + " names enemies " + std::to_string(f) +
              " to " + std::to_string(t) + ", but " + datPath + " holds enemies 0 to " +
              std::to_string(count - 1);
      return std::nullopt;
    }
  }
  return table;
}

// Encodes both files in memory before the first is written. The table is taken as it is; its index
// is not compared with its records here.
bool writeEnemyFiles(const EnemyTable &table, const std::string &dir, std::string &error) {
  std::vector<uint8_t> dat;
  dat.reserve(table.records.size() * EnemyRecord::kSize);
  for (const auto &r : table.records) {
    // Starts from zeros, so no bytes of the previous record can carry over into this one.
    std::array<uint8_t, EnemyRecord::kSize> bytes{};
    r.encode(bytes);
    dat.insert(dat.end(), bytes.begin(), bytes.end());
  }
  std::array<uint8_t, EnemyIndex::kSize> idx{};
  // The index is encoded before the data file is replaced. If writing the data fails, the && below
  // skips the index, and the old one stays in place.
  table.index.encode(idx);
  // The data file goes first: an index never names records that are not there yet.
  return writeFileAtomically(dir + "/GPENM.DAT", dat.data(), dat.size(), error) &&
         writeFileAtomically(dir + "/GPENM.IDX", idx.data(), idx.size(), error);
}

} // namespace gp::enemies
