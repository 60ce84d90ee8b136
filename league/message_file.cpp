#include "league/message_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/dosfs.h"
#include "common/file_io.h"
#include "common/le.h"

namespace gp::league {
namespace {

constexpr int kMaxNumberTries = 10000;

// Writes header and body, then closes fd (also when a write fails).
bool writeMessage(int fd, const MsgHeader &header, std::string_view body) {
  uint8_t head[MsgHeader::kSize];
  header.encode(head);
  const bool written = writeAll(fd, head, sizeof head) && writeAll(fd, body.data(), body.size());
  return close(fd) == 0 && written;
}

// *.msg tossers keep their highwater mark in 1.msg and never export it: no message is written
// under that number.
constexpr uint32_t kFirstNumber = 2;

uint32_t following(uint32_t number) { return number == UINT32_MAX ? kFirstNumber : number + 1; }

// The number is free when no file of that name exists in any case.
bool numberFree(const std::string &dir, uint32_t number) {
  return !nameExists(dir, messageFileName(number));
}

} // namespace

void MsgHeader::encode(uint8_t *p) const {
  fromName.store(p);
  toName.store(p + 36);
  subject.store(p + 72);
  dateTime.store(p + 144);
  const uint16_t numbers[] = {timesRead, destNode,  origNode, cost,      origNet,
                              destNet,   destZone,  origZone, destPoint, origPoint,
                              replyTo,   attribute, nextReply};
  for (size_t i = 0; i < std::size(numbers); ++i)
    le::storeU16(p + 164 + 2 * i, numbers[i]);
}

MsgHeader MsgHeader::decode(const uint8_t *p) {
  MsgHeader h;
  h.fromName.load(p);
  h.toName.load(p + 36);
  h.subject.load(p + 72);
  h.dateTime.load(p + 144);
  uint16_t *numbers[] = {&h.timesRead, &h.destNode,  &h.origNode, &h.cost,      &h.origNet,
                         &h.destNet,   &h.destZone,  &h.origZone, &h.destPoint, &h.origPoint,
                         &h.replyTo,   &h.attribute, &h.nextReply};
  for (size_t i = 0; i < std::size(numbers); ++i)
    *numbers[i] = le::loadU16(p + 164 + 2 * i);
  return h;
}

std::string messageDate(const std::tm &local) {
  static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
  char text[40];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", local.tm_mday % 100,
                kMonths[month], (local.tm_year + 1900) % 100, local.tm_hour % 100,
                local.tm_min % 100, local.tm_sec % 100);
  return text;
}

std::string kludgeLines(const NetAddress &dest, const NetAddress &orig, uint32_t serial) {
  std::string out;
  char line[96];
  if (dest.point != 0) {
    std::snprintf(line, sizeof line, "\x01TOPT %u\r", unsigned{dest.point});
    out += line;
  }
  if (orig.point != 0) {
    std::snprintf(line, sizeof line,
                  "\x01"
                  "FMPT %u\r",
                  unsigned{orig.point});
    out += line;
  }
  if (dest.zone != orig.zone) {
    std::snprintf(line, sizeof line, "\x01INTL %u:%u/%u %u:%u/%u\r", unsigned{dest.zone},
                  unsigned{dest.net}, unsigned{dest.node}, unsigned{orig.zone}, unsigned{orig.net},
                  unsigned{orig.node});
    out += line;
  }
  if (orig.point != 0) {
    std::snprintf(line, sizeof line, "\x01MSGID: %u:%u/%u.%u %lx\r", unsigned{orig.zone},
                  unsigned{orig.net}, unsigned{orig.node}, unsigned{orig.point},
                  static_cast<unsigned long>(serial));
  } else {
    std::snprintf(line, sizeof line, "\x01MSGID: %u:%u/%u %lx\r", unsigned{orig.zone},
                  unsigned{orig.net}, unsigned{orig.node}, static_cast<unsigned long>(serial));
  }
  out += line;
  out += "\x01PID: ODIBMS 1\r";
  return out;
}

std::optional<std::string_view> kludgeValue(std::string_view body, std::string_view name) {
  const std::string_view kludges = body.substr(0, body.find('$'));
  size_t at = 0;
  while (at < kludges.size()) {
    size_t end = kludges.find_first_of("\r\n", at);
    if (end == std::string_view::npos)
      end = kludges.size();
    std::string_view line = kludges.substr(at, end - at);
    at = end + 1;
    if (line.size() <= name.size() || line[0] != '\x01' || line.substr(1, name.size()) != name)
      continue;
    line.remove_prefix(1 + name.size());
    if (!line.empty() && line[0] != ' ' && name.back() != ':')
      continue; // "INTLX" is not "INTL"
    while (!line.empty() && line[0] == ' ')
      line.remove_prefix(1);
    return line;
  }
  return std::nullopt;
}

NetAddress messageOrigin(const MsgHeader &header, std::string_view body) {
  NetAddress origin = header.origin();
  if (const auto intl = kludgeValue(body, "INTL")) {
    // "dzone:dnet/dnode ozone:onet/onode"
    const size_t blank = intl->find(' ');
    if (blank != std::string_view::npos) {
      std::string_view from = intl->substr(blank + 1);
      while (!from.empty() && from[0] == ' ')
        from.remove_prefix(1);
      if (from.find(':') != std::string_view::npos) {
        const NetAddress o = parseNetAddress(from);
        origin.zone = o.zone;
        origin.net = o.net;
        origin.node = o.node;
      }
    }
  }
  if (const auto fmpt = kludgeValue(body, "FMPT")) {
    uint32_t point = 0;
    for (char c : *fmpt) {
      if (c < '0' || c > '9')
        break;
      point = std::min<uint32_t>(point * 10 + static_cast<uint32_t>(c - '0'), 0xFFFF);
    }
    origin.point = static_cast<uint16_t>(point);
  }
  return origin;
}

std::string messageFileName(uint32_t number) { return std::to_string(number) + ".msg"; }

uint32_t messageNumberOf(std::string_view name) {
  uint64_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9')
      break;
    n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
  }
  return static_cast<uint32_t>(n);
}

uint32_t nextMessageNumber(const std::string &dir) {
  uint32_t highest = 0;
  for (const std::string &name : matchingNames(dir, "*.msg"))
    highest = std::max(highest, messageNumberOf(name));
  return highest + 1;
}

std::optional<uint32_t> createMessageFile(const std::string &dir, uint32_t first,
                                          const MsgHeader &header, std::string_view body,
                                          bool firstKnownFree) {
  // Looking for other spellings of a name reads the whole directory; the caller may know.
  const auto free = [&](uint32_t number) {
    return (firstKnownFree && number == first) || numberFree(dir, number);
  };
  // The whole message under a name no mailer looks at.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kMaxNumberTries && fd < 0; ++attempt) {
    temp = joinPath(dir,
                    ".gp3077-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp");
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST)
      return std::nullopt;
  }
  if (fd < 0)
    return std::nullopt;
  if (!writeMessage(fd, header, body)) {
    unlink(temp.c_str());
    return std::nullopt;
  }

  uint32_t number = std::max(first, kFirstNumber);
  std::optional<uint32_t> placed;
  bool linked = true;
  for (int attempt = 0; attempt < kMaxNumberTries; ++attempt, number = following(number)) {
    if (!free(number))
      continue;
    const std::string path = joinPath(dir, messageFileName(number));
    if (link(temp.c_str(), path.c_str()) == 0) {
      placed = number;
      break;
    }
    if (errno == EEXIST)
      continue;
    linked = false; // a file system without hard links
    break;
  }
  if (!linked) {
    // Written in place instead, still claiming the number exclusively.
    for (int attempt = 0; attempt < kMaxNumberTries; ++attempt, number = following(number)) {
      if (!free(number))
        continue;
      const std::string path = joinPath(dir, messageFileName(number));
      const int out =
          open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (out < 0 && errno == EEXIST)
        continue;
      if (out < 0)
        break;
      if (writeMessage(out, header, body)) {
        placed = number;
      } else {
        unlink(path.c_str());
      }
      break;
    }
  }
  unlink(temp.c_str());
  return placed;
}

std::optional<MsgHeader> readMessageHeader(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return std::nullopt;
  uint8_t head[MsgHeader::kSize];
  const size_t got = readUpTo(fd, head, sizeof head);
  close(fd);
  if (got < sizeof head)
    return std::nullopt;
  return MsgHeader::decode(head);
}

} // namespace gp::league
