// DOS-style file names on Linux: names resolve case-insensitively inside their directory, DOS
// wildcards match whole names ignoring case, and files created new get one canonical spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gp {

// DOS wildcard match of a whole name, ignoring ASCII case: '*' any run of characters, '?' exactly
// one. As on DOS, "*.*" matches every name, and a pattern ending in ".*" also matches the same
// name without an extension.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Per-user and per-node file names: "u0000012.sts", "n0000003.stt" (extension given without dot,
// written in lower case).
std::string userFileName(int userNumber, std::string_view extension);
std::string nodeFileName(int nodeNumber, std::string_view extension);
// The number in such a name with the given first letter (either case), "u1234567.ext", or none.
std::optional<int> numberInFileName(std::string_view name, char letter);

// A name in ASCII lower case (the key under which names that differ only in case meet).
std::string lowerCaseName(std::string_view name);

// The spelling a file is created with when it does not exist yet: the game's own files as the
// data tables spell them ("GP3077.USR", "MAINT.RUN", "gpbak.usr"), per-user and per-node files in
// lower case; any other name unchanged.
std::string canonicalName(std::string_view name);

// A configured path in Linux form: a leading drive letter and colon are dropped and backslashes
// become slashes. "F:\FLAGS" gives "/FLAGS" (rooted, as it was on the drive), "F:FLAGS" and
// "FLAGS\NODE" stay relative (to the game directory where they are used).
std::string dosPathToLinux(std::string_view path);
// True when the path begins with a drive letter and a colon.
bool hasDosDrive(std::string_view path);

// The existing regular file a sysop means by a typed name (-C and the like): the name in Linux
// or DOS form (dosPathToLinux), relative to baseDir unless rooted, every part looked up ignoring
// case. A DOS name with a drive that names nothing on Linux ("C:\GP3077.CFG") is looked for by
// its last part in baseDir. None when nothing is found.
std::optional<std::string> resolveTypedFile(const std::string &baseDir, std::string_view typed);

// dir + "/" + name, without doubling a slash; an absolute name is returned as it is.
std::string joinPath(std::string_view dir, std::string_view name);

// The name of the existing entry of dir that equals name ignoring case (an exact match first);
// none when there is no such entry or the directory cannot be read.
std::optional<std::string> resolveName(const std::string &dir, std::string_view name);

// The path to use for name inside dir: the existing entry's spelling when one matches ignoring
// case, else the canonical spelling for a new file. name may hold leading directories, which are
// taken as they are.
std::string pathForName(const std::string &dir, std::string_view name);

// Entries of dir (regular files only) matching the DOS wildcard pattern, sorted by name.
std::vector<std::string> matchingNames(const std::string &dir, std::string_view pattern);

// Case-insensitive tests and operations on one name inside dir. removeName and renameName
// return false when nothing was removed or renamed; renameName creates the target with its
// canonical spelling and replaces an existing target of any case.
bool nameExists(const std::string &dir, std::string_view name);
bool removeName(const std::string &dir, std::string_view name);
bool renameName(const std::string &dir, std::string_view from, std::string_view to);

} // namespace gp
