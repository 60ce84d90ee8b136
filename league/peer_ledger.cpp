/*
 * Keeps each member's counts for the local day, and the set of members that sign, in one text file
 * shared by several runs. The constructor parses the file without a lock into known_, which
 * answers this run's questions. noteSigns and admit change known_ and also record the change in
 * newSigners_ or added_. save locks the file, parses it afresh and adds only those recorded
 * changes, so what other runs wrote meanwhile is kept; known_ does not take that in.
 */
#include "league/peer_ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/file_names.h"
#include "common/shared_file.h"

namespace gp::league {
namespace {

// Fixed width, so two days can be compared as text. The remainders bound the digits of each
// number, so the 10 characters and the NUL fit in text.
std::string dayOf(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", (local.tm_year + 1900) % 10000,
                (local.tm_mon + 1) % 100, local.tm_mday % 100);
  return text;
}

} // namespace

PeerLedger::PeerLedger(std::string gameDir, std::time_t now)
    : gameDir_(std::move(gameDir)), day_(dayOf(now)) {
  const std::string path = pathForName(gameDir_, kPeerLedgerName);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // A file that is absent or cannot be read leaves no signers and no counts, and the run goes on.
  if (fd >= 0) {
    known_ = parse(readToEnd(fd).value_or(std::string()), day_);
    close(fd);
  }
  known_.day = day_;
}

// Lines that start with another word, such as the ';' heading, and lines with missing fields are
// skipped. Signers are kept whatever the day; counts only when the file's day is the given one.
PeerLedger::State PeerLedger::parse(std::string_view text, const std::string &day) {
  State state;
  std::istringstream in{std::string(text)};
  bool today = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word, member, what;
    words >> word;
    if (word == "day") {
      words >> state.day;
      // The day line has to precede the sent lines, as render writes it: counts met before it are
      // ignored.
      today = state.day == day;
    } else if (word == "signs" && (words >> member)) {
      state.signers.insert(member);
    } else if (word == "sent" && today) {
      uint64_t count = 0;
      if (words >> member >> what >> count)
        state.counts[{member, what}] += count;
    }
  }
  return state;
}

std::string PeerLedger::render(const State &state) {
  std::string text = "; The league members as this system knows them (written by the game)\n";
  text += "day " + state.day + "\n";
  for (const std::string &member : state.signers)
    text += "signs " + member + "\n";
  for (const auto &[key, count] : state.counts)
    text += "sent " + key.first + " " + key.second + " " + std::to_string(count) + "\n";
  return text;
}

bool PeerLedger::signs(std::string_view member) const { return known_.signers.count(member) != 0; }

void PeerLedger::noteSigns(std::string_view member) {
  // Only a member not known before is recorded, so a run that meets familiar signers gives save
  // nothing to write.
  if (known_.signers.insert(std::string(member)).second)
    newSigners_.insert(std::string(member));
}

uint64_t PeerLedger::today(std::string_view member, std::string_view what) const {
  const auto it = known_.counts.find({std::string(member), std::string(what)});
  return it == known_.counts.end() ? 0 : it->second;
}

bool PeerLedger::admit(std::string_view member, std::string_view what, uint64_t n, uint64_t limit) {
  uint64_t &count = known_.counts[{std::string(member), std::string(what)}];
  // Testing n first keeps limit - n from wrapping below zero. With limit 10 and n 4, a count of 6
  // passes and becomes 10, while 7 is refused.
  if (n > limit || count > limit - n)
    return false;
  count += n;
  added_[{std::string(member), std::string(what)}] += n;
  return true;
}

FileStatus PeerLedger::save() {
  if (newSigners_.empty() && added_.empty())
    return {};
  const std::string path = pathForName(gameDir_, kPeerLedgerName);
  // The lock of the file as it is under its name: a run that waited while another replaced it
  // opens the new one.
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
      return fileFailure("open", path, errno);
    // Another run holds the lock for the milliseconds of its own save; a lock held longer than
    // a few seconds is a hung process, and this run's counts are given up rather than waited on.
    bool locked = false;
    // 250 tries with 20 ms between them make about 5 seconds.
    for (int wait = 0; wait < 250 && !locked; ++wait) {
      locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (!locked && errno != EWOULDBLOCK && errno != EINTR)
        break;
      if (!locked)
        sleepMilliseconds(20);
    }
    if (!locked) {
      const int error = errno;
      close(fd);
      return fileFailure("lock", path, error);
    }
    struct stat held {
    }, named{};
    // A replaced file has another inode under the same name, and a lock on the old one excludes
    // nobody. Closing fd gives up that lock before the next attempt.
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      break;
    close(fd);
    fd = -1;
  }
  if (fd < 0)
    return fileFailure("lock", path, EAGAIN);
  const std::optional<std::string> old = readToEnd(fd);
  if (!old) {
    // What others counted cannot be read: written over, it would be lost.
    const int error = errno;
    close(fd);
    return fileFailure("read", path, error);
  }
  State state = parse(*old, day_);
  // The file is from another day or new: its signers stay, and counting starts again from this
  // run's additions.
  if (state.day != day_) {
    state.day = day_;
    state.counts.clear();
  }
  for (const std::string &member : newSigners_)
    state.signers.insert(member);
  for (const auto &[key, n] : added_)
    state.counts[key] += n;

  const std::string temp = pathForName(gameDir_, kPeerLedgerTempName);
  const std::string text = render(state);
  // The lock is held until the new file is in place; released earlier, another run could read the
  // old counts and write over these.
  const FileStatus written = replaceFileWhole(path, text, temp);
  close(fd);
  // After a failure the additions stay, so a later save can try them again; after success they
  // must go, or they would be added twice.
  if (written.ok()) {
    newSigners_.clear();
    added_.clear();
  }
  return written;
}

} // namespace gp::league
