#include "league/netmail.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <new>

#include "common/ascii_case.h"
#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/le.h"
#include "common/shared_file.h"
#include "common/typable_text.h"
#include "league/message_ledger.h"
#include "league/net_address.h"
#include "league/pair_text.h"

namespace gp::league {

namespace {

// The tag as a from-name holds it.
std::string_view tagField(const std::string &tag) {
  return std::string_view(tag).substr(0, kTagLength);
}

// Runs an operation; running out of memory gives kNoMemory instead of an exception.
template <typename F> IbbsStatus guarded(F operation) {
  try {
    return operation();
  } catch (const std::bad_alloc &) {
    return IbbsStatus::kNoMemory;
  }
}

// The type word of a tag ("MAIL" of "#@GPG#00007 MAIL").
std::string typeWordOf(const std::string &tag) {
  const size_t space = tag.rfind(' ');
  return space == std::string::npos ? tag : tag.substr(space + 1);
}

bool sameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// A message file opened and locked for taking, read whole.
struct Netmail::Claimed {
  File file;
  struct stat st {};
  bool writable = false;
  MsgHeader header;
  std::string body; // as stored, up to the file's end
};

Netmail::Netmail(InterBbsConfig &config, Random &random, Clock clock, Reporter report)
    : config_(config), random_(random), clock_(std::move(clock)), report_(std::move(report)) {
  if (!clock_)
    clock_ = [] { return std::time(nullptr); };
}

Netmail::~Netmail() = default;

Netmail::DirStamp Netmail::stampNow() const {
  struct stat st {};
  DirStamp s;
  if (stat(config_.netmailDir.c_str(), &st) != 0)
    return s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.mtimeSec = st.st_mtim.tv_sec;
  s.mtimeNsec = st.st_mtim.tv_nsec;
  s.ctimeSec = st.st_ctim.tv_sec;
  s.ctimeNsec = st.st_ctim.tv_nsec;
  s.valid = true;
  return s;
}

void Netmail::refresh() {
  const DirStamp now = stampNow();
  if (!scanned_ || !now.valid || now != stamp_)
    rescan(now);
}

void Netmail::rescan(const DirStamp &stamp) {
  ++scans_;
  candidates_.clear();
  cursor_.clear();
  for (std::string &name : matchingNames(config_.netmailDir, "*.msg")) {
    Candidate c;
    c.number = messageNumberOf(name);
    c.name = std::move(name);
    highest_ = std::max(highest_, c.number);
    candidates_.push_back(std::move(c));
  }
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const Candidate &a, const Candidate &b) { return a.number < b.number; });
  stamp_ = stamp;
  scanned_ = true;
  findJunkEntries();
}

void Netmail::reportJunk(const std::string &name, std::string_view what) {
  if (!junkReported_.insert(name).second || !report_)
    return;
  // A name in the directory is anybody's bytes: it reaches the console and the log typable.
  report_(typableText("Netmail directory entry " + name + " in " + config_.netmailDir +
                      " is not a message: " + std::string(what) +
                      "; it is left for the sysop to remove"));
}

// *.msg names that are no regular file (a directory, a link, a device): nothing takes them, and
// a sysop who never hears of them never learns why they stay.
void Netmail::findJunkEntries() {
  DIR *d = opendir(config_.netmailDir.c_str());
  if (!d)
    return;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 4 || asciiLowerCase(name.substr(name.size() - 4)) != ".msg")
      continue;
    struct stat st {};
    if (lstat(joinPath(config_.netmailDir, name).c_str(), &st) != 0 || S_ISREG(st.st_mode))
      continue;
    reportJunk(name, S_ISDIR(st.st_mode)   ? "a directory"
                     : S_ISLNK(st.st_mode) ? "a symbolic link"
                                           : "not a regular file");
  }
  closedir(d);
}

std::optional<std::string> Netmail::screened(const Claimed &claimed, bool again) {
  const NetAddress origin = messageOrigin(claimed.header, claimed.body);
  lastOrigin_ = origin;
  if (!screen_)
    return std::nullopt;
  const std::string type = typeWordOf(config_.tag);
  Arrival arrival;
  arrival.origin = origin;
  arrival.type = type;
  arrival.again = again;
  const std::string_view key = signingKeyFor(config_, origin);
  arrival.keyed = !key.empty();
  if (arrival.keyed)
    arrival.signature = checkSignature(key, claimed.header, claimed.body, origin);
  return screen_(arrival);
}

template <typename F> bool Netmail::ownChange(F change) {
  const DirStamp before = stampNow();
  const bool result = change();
  if (scanned_ && before.valid && before == stamp_)
    stamp_ = stampNow();
  return result;
}

bool Netmail::addressedHere(const MsgHeader &header) const {
  if ((header.attribute & kAttrReceived) != 0)
    return false;
  if (asciiLowerCase(header.fromName.view()) != asciiLowerCase(tagField(config_.tag)))
    return false;
  const std::string_view to = header.toName.view();
  const NetAddress destination = parseNetAddress(to.size() > 3 ? to.substr(3) : std::string_view());
  return addressedTo(destination, parseNetAddress(config_.address));
}

std::optional<Netmail::Claimed> Netmail::claim(Candidate &candidate) {
  const std::string path = joinPath(config_.netmailDir, candidate.name);
  Claimed c;
  bool writable = true;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    writable = false;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0)
    return std::nullopt;
  c.file = File(fd, path);
  c.writable = writable;

  // Another process taking the same message holds this lock; it is left to that one.
  struct flock lock {};
  lock.l_type = writable ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0)
    return std::nullopt;

  if (fstat(fd, &c.st) != 0 || !S_ISREG(c.st.st_mode) || c.st.st_nlink == 0)
    return std::nullopt;
  if (stuck_.count({c.st.st_dev, c.st.st_ino}) != 0)
    return std::nullopt;
  if (c.st.st_size < static_cast<off_t>(MsgHeader::kSize))
    return std::nullopt;
  if (c.st.st_size > kMaxMessageFileSize) {
    reportJunk(candidate.name, std::to_string(c.st.st_size) + " bytes, more than any league "
                                                              "message holds");
    return std::nullopt;
  }

  std::string bytes(static_cast<size_t>(c.st.st_size), '\0');
  if (!preadAll(fd, bytes.data(), bytes.size(), 0))
    return std::nullopt;
  uint8_t head[MsgHeader::kSize];
  std::copy_n(bytes.begin(), MsgHeader::kSize, head);
  c.header = MsgHeader::decode(head);
  candidate.header = c.header;
  if (!addressedHere(c.header))
    return std::nullopt;
  c.body = bytes.substr(MsgHeader::kSize);
  return c;
}

Netmail::Finish Netmail::eraseOrMark(Claimed &claimed) {
  const std::string &path = claimed.file.path();
  // Deletes the file if the name still holds it.
  auto erase = [&]() -> std::optional<Finish> {
    struct stat now {};
    if (stat(path.c_str(), &now) != 0 || !sameFile(now, claimed.st))
      return Finish::kTakenElsewhere;
    if (ownChange([&] { return unlink(path.c_str()) == 0; }))
      return Finish::kDone;
    if (errno == ENOENT)
      return Finish::kTakenElsewhere;
    return std::nullopt;
  };
  // Sets Received and counts the reading in the header, in place; the body stays as it is.
  auto mark = [&]() -> std::optional<Finish> {
    if (!claimed.writable)
      return std::nullopt;
    MsgHeader h = claimed.header;
    h.attribute |= kAttrReceived;
    h.timesRead = static_cast<uint16_t>(h.timesRead + 1);
    uint8_t head[MsgHeader::kSize];
    h.encode(head);
    if (pwrite(claimed.file.fd(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
      return std::nullopt;
    return Finish::kDone;
  };
  // Either way the message is never taken again; the other way is the fall-back.
  std::optional<Finish> done = config_.eraseOnReceive ? erase() : mark();
  if (!done)
    done = config_.eraseOnReceive ? mark() : erase();
  if (done)
    return *done;
  // The message comes back in every run and is skipped each time: the sysop has to mend the
  // permissions.
  if (report_)
    report_("League message " + path + " skipped: it can be neither deleted nor marked received");
  stuck_.insert({claimed.st.st_dev, claimed.st.st_ino});
  return Finish::kStuck;
}

void Netmail::holdInHand(Claimed &&claimed) {
  lastId_ = kludgeValue(claimed.body, "MSGID:").value_or("");
  lastKey_ = messageIdentity(lastOrigin_ ? formatNetAddress(*lastOrigin_) : std::string("?"),
                             lastId_, claimed.body);
  inHand_ = std::make_unique<Claimed>(std::move(claimed));
}

bool Netmail::done() {
  if (!inHand_)
    return false;
  const std::unique_ptr<Claimed> claimed = std::move(inHand_);
  return eraseOrMark(*claimed) != Finish::kStuck;
}

void Netmail::keep() {
  if (inHand_)
    stuck_.insert({inHand_->st.st_dev, inHand_->st.st_ino});
  inHand_.reset();
}

void Netmail::countTaken() {
  const std::string from = lastOrigin_ ? formatNetAddress(*lastOrigin_) : std::string("?");
  ++taken_[{from, typeWordOf(config_.tag)}];
}

void Netmail::report(const Candidate &candidate, std::string_view why) {
  if (report_)
    report_(typableText("League message " + candidate.name + " dropped: " + std::string(why)));
}

IbbsStatus Netmail::take(const Use &use, Candidate **found) {
  if (config_.tag.empty())
    return IbbsStatus::kBadParameter;
  done();
  refresh();
  size_t &i = cursor_[asciiLowerCase(tagField(config_.tag))];
  for (; i < candidates_.size(); ++i) {
    Candidate &c = candidates_[i];
    if (c.gone)
      continue;
    if (!c.header) {
      const std::string path = joinPath(config_.netmailDir, c.name);
      c.header = readMessageHeader(path);
      if (!c.header) {
        c.gone = true;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
          reportJunk(c.name, st.st_size == 0 ? std::string("an empty file")
                                             : std::to_string(st.st_size) +
                                                   " bytes, shorter than a message header");
        continue;
      }
    }
    if (!addressedHere(*c.header))
      continue;
    std::optional<Claimed> claimed = claim(c);
    if (!claimed) {
      c.gone = true;
      continue;
    }
    if (const std::optional<std::string> refusal = screened(*claimed, false)) {
      const Finish finish = eraseOrMark(*claimed);
      c.gone = true;
      if (finish != Finish::kTakenElsewhere)
        report(c, *refusal);
      continue;
    }
    std::string why;
    const Verdict verdict = use(claimed->body, why);
    if (verdict == Verdict::kKeep) {
      if (found)
        *found = &c;
      return IbbsStatus::kOk;
    }
    c.gone = true;
    if (verdict == Verdict::kDrop) {
      if (eraseOrMark(*claimed) != Finish::kTakenElsewhere)
        report(c, why);
      continue;
    }
    ++i;
    if (found)
      *found = &c;
    holdInHand(std::move(*claimed));
    countTaken();
    return IbbsStatus::kOk;
  }
  return IbbsStatus::kNoMessage;
}

IbbsStatus Netmail::receivePayload(std::span<uint8_t> buffer, size_t least, size_t *produced) {
  return guarded([&] {
    least = std::min(least, buffer.size());
    std::vector<uint8_t> decoded(buffer.size());
    size_t count = 0;
    const IbbsStatus status = take([&](const std::string &body, std::string &why) {
      count = decodePairText(body, decoded);
      if (count < least) {
        why = "its payload holds " + std::to_string(count) + " bytes, " + std::to_string(least) +
              " expected";
        return Verdict::kDrop;
      }
      return Verdict::kAccept;
    });
    if (status == IbbsStatus::kOk || status == IbbsStatus::kFileError) {
      std::copy_n(decoded.begin(), count, buffer.begin());
      if (produced)
        *produced = count;
    }
    return status;
  });
}

IbbsStatus Netmail::receiveLeagueMail(LeagueMail &mail) {
  return guarded([&] {
    std::optional<LeagueMail> decoded;
    const IbbsStatus status = take([&](const std::string &body, std::string &why) {
      decoded = decodeRecordText(body);
      if (!decoded) {
        why = "its mail record is incomplete or malformed";
        return Verdict::kDrop;
      }
      return Verdict::kAccept;
    });
    if (decoded && (status == IbbsStatus::kOk || status == IbbsStatus::kFileError)) {
      mail = *decoded;
      mail.handled = 0;
    }
    return status;
  });
}

IbbsStatus Netmail::findSizedPayload(uint32_t &number, uint16_t &length) {
  return guarded([&] {
    uint16_t prefix = 0;
    Candidate *found = nullptr;
    const IbbsStatus status = take(
        [&](const std::string &body, std::string &why) {
          uint8_t head[2];
          if (decodePairText(body, head) < 2) {
            why = "its payload has no length";
            return Verdict::kDrop;
          }
          prefix = le::loadU16(head);
          const size_t holds = pairTextBytes(body);
          if (holds < size_t{2} + prefix) {
            why = "its payload holds " + std::to_string(holds - 2) + " bytes, its length says " +
                  std::to_string(prefix);
            return Verdict::kDrop;
          }
          return Verdict::kKeep;
        },
        &found);
    if (status == IbbsStatus::kOk && found) {
      number = found->number;
      length = prefix;
      foundName_ = found->name;
      foundNumber_ = found->number;
      foundIndex_ = static_cast<size_t>(found - candidates_.data());
    }
    return status;
  });
}

bool Netmail::receiveSizedPayload(std::span<uint8_t> buffer, uint32_t number, uint16_t length) {
  try {
    return takeSized(buffer, number, length);
  } catch (const std::bad_alloc &) {
    return false;
  }
}

bool Netmail::takeSized(std::span<uint8_t> buffer, uint32_t number, uint16_t length) {
  if (buffer.size() < length || config_.tag.empty())
    return false;
  done();
  refresh();
  const std::string name = !foundName_.empty() && foundNumber_ == number
                               ? foundName_
                               : resolveName(config_.netmailDir, messageFileName(number))
                                     .value_or(messageFileName(number));
  // The message found last is looked up by its place in the scan, others by name.
  auto it = foundIndex_ < candidates_.size() && candidates_[foundIndex_].name == name
                ? candidates_.begin() + static_cast<std::ptrdiff_t>(foundIndex_)
                : std::find_if(candidates_.begin(), candidates_.end(),
                               [&](const Candidate &c) { return c.name == name; });
  Candidate stray;
  stray.name = name;
  stray.number = number;
  Candidate &c = it != candidates_.end() ? *it : stray;
  if (c.gone)
    return false;
  std::optional<Claimed> claimed = claim(c);
  if (!claimed) {
    c.gone = true;
    return false;
  }
  if (const std::optional<std::string> refusal = screened(*claimed, true)) {
    const Finish finish = eraseOrMark(*claimed);
    c.gone = true;
    foundName_.clear();
    if (finish != Finish::kTakenElsewhere)
      report(c, *refusal);
    return false;
  }
  std::vector<uint8_t> decoded(size_t{2} + length);
  const size_t count = decodePairText(claimed->body, decoded);
  const bool whole = count == decoded.size() && le::loadU16(decoded.data()) == length;
  c.gone = true;
  foundName_.clear();
  if (!whole) {
    if (eraseOrMark(*claimed) != Finish::kTakenElsewhere)
      report(c, "its payload no longer holds the length it gave");
    return false;
  }
  holdInHand(std::move(*claimed));
  std::copy_n(decoded.begin() + 2, length, buffer.begin());
  countTaken();
  return true;
}

IbbsStatus Netmail::send(std::string_view destination, std::string_view payloadText,
                         std::optional<uint32_t> chosenSerial) {
  if (destination.empty() || config_.tag.empty())
    return IbbsStatus::kBadParameter;
  const NetAddress dest = parseNetAddress(destination);
  const NetAddress orig = parseNetAddress(config_.address);

  MsgHeader h;
  h.fromName.set(config_.tag);
  h.toName.set("@GP" + std::string(destination));
  h.subject.set(kMessageSubject);
  const std::time_t now = clock_();
  std::tm local{};
  localtime_r(&now, &local);
  h.dateTime.set(messageDate(local));
  h.destZone = dest.zone;
  h.destNet = dest.net;
  h.destNode = dest.node;
  h.destPoint = dest.point;
  h.origZone = orig.zone;
  h.origNet = orig.net;
  h.origNode = orig.node;
  h.origPoint = orig.point;
  h.attribute = static_cast<uint16_t>(kAttrPrivate | kAttrLocal | (config_.crash ? kAttrCrash : 0) |
                                      (config_.hold ? kAttrHold : 0) |
                                      (config_.eraseOnSend ? kAttrKillSent : 0));

  const uint32_t serial =
      chosenSerial.value_or(static_cast<uint32_t>(now) + static_cast<uint32_t>(random_.next()));
  const std::string kludges = kludgeLines(dest, orig, serial);
  std::string payload = "$";
  payload += payloadText;
  payload += '$';
  std::string body = kludges;
  if (const std::string_view key = signingKeyFor(config_, dest); !key.empty())
    body += signatureLine(key, h.fromName.view(), orig, dest, kludges + payload);
  body += payload;
  body.push_back('\0');

  refresh();
  // The scan is current: no *.msg name of any spelling lies above the highest number in it.
  const bool nextKnownFree = stamp_.valid && highest_ < UINT32_MAX;
  std::optional<uint32_t> placed;
  ownChange([&] {
    placed = createMessageFile(config_.netmailDir, highest_ + 1, h, body, nextKnownFree);
    return placed.has_value();
  });
  if (!placed)
    return IbbsStatus::kFileError;
  // The new message joins the scan at its place (the end, being the highest number).
  Candidate c;
  c.name = messageFileName(*placed);
  c.number = *placed;
  c.header = h;
  if (*placed > highest_) {
    candidates_.push_back(std::move(c));
    highest_ = *placed;
  } else {
    scanned_ = false;
  }
  ++sent_[{std::string(destination), typeWordOf(config_.tag)}];
  return IbbsStatus::kOk;
}

IbbsStatus Netmail::sendToNode(std::string_view destination, std::span<const uint8_t> payload) {
  return guarded([&] { return send(destination, encodePairText(payload)); });
}

IbbsStatus Netmail::sendToAll(std::span<const uint8_t> payload) {
  for (const LinkEntry &link : config_.links) {
    if (link.address.view() == config_.address)
      continue;
    const IbbsStatus status = sendToNode(link.address.view(), payload);
    if (status != IbbsStatus::kOk)
      return status;
  }
  return IbbsStatus::kOk;
}

IbbsStatus Netmail::sendLeagueMail(const LeagueMail &mail, std::optional<uint32_t> serial) {
  return guarded(
      [&] { return send(mail.recipientAddress.view(), encodeRecordText(mail), serial); });
}

} // namespace gp::league
