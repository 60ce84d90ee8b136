#include "common/dosfs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/ascii_case.h"
#include "common/file_names.h"

namespace gp {

namespace {

bool globMatch(std::string_view p, std::string_view n) {
  size_t pi = 0, ni = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == '?' || asciiLower(p[pi]) == asciiLower(n[ni]))) {
      ++pi;
      ++ni;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') {
    ++pi;
  }
  return pi == p.size();
}

// "u0000012.sts" and "n0000003.stt": a letter, seven digits, a dot.
bool isNumberedName(std::string_view name, char letter) {
  if (name.size() < 9 || asciiLower(name[0]) != letter || name[8] != '.') {
    return false;
  }
  return std::all_of(name.begin() + 1, name.begin() + 8,
                     [](char c) { return c >= '0' && c <= '9'; });
}

struct DirCloser {
  void operator()(DIR *d) const { closedir(d); }
};

bool isRegularOrMissing(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

} // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") {
    return true;
  }
  if (globMatch(pattern, name)) {
    return true;
  }
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return globMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

namespace {
// letter, the number in at least seven digits, a dot and the extension in lower case. The
// maintenance names several files for each of tens of thousands of players: no printf here.
std::string numberedFileName(char letter, int number, std::string_view extension) {
  if (number < 0 || number > 9999999) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%c%07d.", letter, number);
    return std::string(buf) + asciiLowerCase(extension);
  }
  std::string out(9 + extension.size(), '.');
  out[0] = letter;
  for (int i = 7; i >= 1; --i, number /= 10) {
    out[static_cast<size_t>(i)] = static_cast<char>('0' + number % 10);
  }
  std::transform(extension.begin(), extension.end(), out.begin() + 9, asciiLower);
  return out;
}
} // namespace

std::string userFileName(int userNumber, std::string_view extension) {
  return numberedFileName('u', userNumber, extension);
}

std::string nodeFileName(int nodeNumber, std::string_view extension) {
  return numberedFileName('n', nodeNumber, extension);
}

std::optional<int> numberInFileName(std::string_view name, char letter) {
  if (name.size() < 9 || asciiLower(name[0]) != letter || name[8] != '.') {
    return std::nullopt;
  }
  int n = 0;
  for (size_t i = 1; i < 8; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
      return std::nullopt;
    }
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string lowerCaseName(std::string_view name) { return asciiLowerCase(name); }

std::string canonicalName(std::string_view name) {
  for (std::string_view known : kCanonicalFileNames) {
    if (equalsIgnoringCase(known, name)) {
      return std::string(known);
    }
  }
  if (isNumberedName(name, 'u') || isNumberedName(name, 'n') || wildcardMatch("mnu*.dat", name) ||
      wildcardMatch("fev*.dat", name)) {
    return asciiLowerCase(name);
  }
  if (wildcardMatch("GPSPYDB.???", name) || wildcardMatch("GPSPYDBT.???", name)) {
    return asciiUpperCase(name);
  }
  return std::string(name);
}

std::string dosPathToLinux(std::string_view path) {
  // "F:\\FLAGS" is rooted (/FLAGS), "F:FLAGS" relative, as each was on its drive.
  if (hasDosDrive(path))
    path.remove_prefix(2);
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool hasDosDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::optional<std::string> resolveTypedFile(const std::string &baseDir, std::string_view typed) {
  if (typed.empty())
    return std::nullopt;
  const std::string path = dosPathToLinux(typed);
  // Component by component, each looked up ignoring case in the directory before it.
  std::string resolved = !path.empty() && path.front() == '/' ? std::string("/") : baseDir;
  bool found = true;
  size_t start = 0;
  while (start <= path.size() && found) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    const std::string_view part = std::string_view(path).substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      resolved = joinPath(resolved, "..");
      continue;
    }
    const std::optional<std::string> name = resolveName(resolved, part);
    if (!name) {
      found = false;
      break;
    }
    resolved = joinPath(resolved, *name);
  }
  struct stat st {};
  if (found && stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return resolved;
  // A DOS path names the drive the door once ran on; here the file is looked for in the base
  // directory under its own name.
  if (hasDosDrive(typed)) {
    const size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    if (slash != std::string::npos && !base.empty()) {
      if (const std::optional<std::string> name = resolveName(baseDir, base)) {
        const std::string local = joinPath(baseDir, *name);
        if (stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode))
          return local;
      }
    }
  }
  return std::nullopt;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (!name.empty() && name.front() == '/') {
    return std::string(name);
  }
  if (dir.empty()) {
    return std::string(name);
  }
  std::string out(dir);
  if (out.back() != '/') {
    out.push_back('/');
  }
  out.append(name);
  return out;
}

std::optional<std::string> resolveName(const std::string &dir, std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  struct stat st {};
  const std::string exact = joinPath(dir, name);
  if (lstat(exact.c_str(), &st) == 0) {
    return std::string(name);
  }
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) {
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (dirent *e = readdir(d.get())) {
    if (equalsIgnoringCase(e->d_name, name)) {
      // Several spellings of one name: take the first in byte order, so the choice is stable.
      if (!found || *found > e->d_name) {
        found = e->d_name;
      }
    }
  }
  return found;
}

std::string pathForName(const std::string &dir, std::string_view name) {
  std::string base = dir;
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) {
    base = joinPath(dir, name.substr(0, slash + 1));
    name.remove_prefix(slash + 1);
  }
  if (auto existing = resolveName(base, name)) {
    return joinPath(base, *existing);
  }
  return joinPath(base, canonicalName(name));
}

std::vector<std::string> matchingNames(const std::string &dir, std::string_view pattern) {
  std::vector<std::string> out;
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) {
    return out;
  }
  while (dirent *e = readdir(d.get())) {
    const std::string_view n = e->d_name;
    if (n == "." || n == ".." || !wildcardMatch(pattern, n)) {
      continue;
    }
    if (e->d_type == DT_REG || (e->d_type == DT_UNKNOWN && isRegularOrMissing(joinPath(dir, n)))) {
      out.emplace_back(n);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool nameExists(const std::string &dir, std::string_view name) {
  return resolveName(dir, name).has_value();
}

bool removeName(const std::string &dir, std::string_view name) {
  auto existing = resolveName(dir, name);
  return existing && unlink(joinPath(dir, *existing).c_str()) == 0;
}

bool renameName(const std::string &dir, std::string_view from, std::string_view to) {
  auto source = resolveName(dir, from);
  if (!source) {
    return false;
  }
  const std::string target = pathForName(dir, to);
  return rename(joinPath(dir, *source).c_str(), target.c_str()) == 0;
}

} // namespace gp
