#include "league/ibbs_config.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>

#include "common/ascii_case.h"
#include "common/config_file.h"
#include "common/dosfs.h"
#include "common/file_names.h"

namespace gp::league {
namespace {

bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isWhite(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isWhite(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string cut(std::string_view value, size_t length) {
  return std::string(value.substr(0, length));
}

// "Yes" sets, "No" clears, anything else leaves the flag.
void applyYesNo(bool &flag, std::string_view value) {
  if (equalsIgnoringCase(value, "Yes"))
    flag = true;
  else if (equalsIgnoringCase(value, "No"))
    flag = false;
}

// "%d" of the game number: blanks, a sign and digits; anything else leaves the value.
void applyNumber(int &number, std::string_view value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-'))
    negative = value[i++] == '-';
  if (i >= value.size() || !std::isdigit(static_cast<unsigned char>(value[i])))
    return;
  long long n = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
    n = std::min<long long>(n * 10 + (value[i] - '0'), static_cast<long long>(INT_MAX) + 1);
  if (negative)
    n = -n;
  number = static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

// A bound: a decimal number from 0 to 4,294,967,295; anything else leaves the value.
void applyBound(uint32_t &bound, std::string_view value) {
  if (value.empty() || value.size() > 10)
    return;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9')
      return;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n <= UINT32_MAX)
    bound = static_cast<uint32_t>(n);
}

struct DirStat {
  bool exists = false;
  bool isDirectory = false;
};

DirStat statPath(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return {};
  return {true, S_ISDIR(st.st_mode)};
}

// The netmail directory as a usable path, or none when it is missing or not a directory.
std::optional<std::string> resolveNetmailDir(std::string_view configured,
                                             const std::string &gameDir) {
  std::string path = dosPathToLinux(configured);
  if (path.size() > 1 && path.back() == '/')
    path.pop_back();
  if (path.empty())
    return std::nullopt;
  path = joinPath(gameDir, path);
  DirStat st = statPath(path);
  if (!st.exists) {
    // The last name may differ in case from what the configuration spells.
    const size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (auto found = resolveName(parent, leaf)) {
      path = joinPath(parent, *found);
      st = statPath(path);
    }
  }
  if (!st.exists || !st.isDirectory)
    return std::nullopt;
  return path;
}

} // namespace

const std::array<std::string_view, kIbbsKeywordCount> kIbbsKeywords = {
    "SystemAddress",
    "UserName",
    "NetmailDir",
    "Crash",
    "Hold",
    "EraseOnSend",
    "EraseOnReceive",
    "LinkWith",
    "LinkName",
    "LinkLocation",
    "InterBBS",
    "InterBBSOperator",
    "InterBBSGameNumber",
    "SystemName",
    "OperatorAddress",
    "LeagueKey",
    "LinkKey",
    "RequireSignature",
    "MaxLetterMoney",
    "MaxMessagesPerNight",
    "MaxAcceptancesPerNight",
    "MaxTenBestScoresPerNight",
    "MaxTenBestPoints",
};

void LinkEntry::encode(uint8_t *p) const {
  address.store(p);
  name.store(p + 24);
  location.store(p + 65);
}

LinkEntry LinkEntry::decode(const uint8_t *p) {
  LinkEntry e;
  e.address.load(p);
  e.name.load(p + 24);
  e.location.load(p + 65);
  e.address.bytes.back() = '\0';
  e.name.bytes.back() = '\0';
  e.location.bytes.back() = '\0';
  return e;
}

IbbsStatus readKeywordFile(const std::string &path, std::span<const std::string_view> table,
                           const IndexedKeywordHandler &handler) {
  const bool opened =
      gp::readKeywordFile(path, [&](std::string_view keyword, std::string_view value) {
        // A line ends at its first CR, also one in the middle of a line.
        if (size_t cr = value.find('\r'); cr != std::string_view::npos)
          value = value.substr(0, cr);
        value = trimmed(value);
        for (size_t i = 0; i < table.size(); ++i) {
          if (equalsIgnoringCase(table[i], keyword))
            handler(static_cast<int>(i), value);
        }
      });
  return opened ? IbbsStatus::kOk : IbbsStatus::kNoConfigFile;
}

void applyIbbsKeyword(int index, std::string_view value, InterBbsConfig &config,
                      IbbsProgramValues *program, bool sysopFile) {
  // A LinkWith line beyond the 255th is ignored together with the name lines that follow it.
  const bool linkDropped = config.ignoredLinks > 0;
  switch (index) {
  case kKeySystemAddress:
    config.address = cut(value, kAddressLength);
    break;
  case kKeyUserName:
    config.tag = cut(value, kTagLength);
    break;
  case kKeyNetmailDir:
    // Kept whole: a Linux path cut short names another directory.
    config.netmailDir = std::string(value);
    break;
  case kKeyCrash:
    applyYesNo(config.crash, value);
    break;
  case kKeyHold:
    applyYesNo(config.hold, value);
    break;
  case kKeyEraseOnSend:
    applyYesNo(config.eraseOnSend, value);
    break;
  case kKeyEraseOnReceive:
    applyYesNo(config.eraseOnReceive, value);
    break;
  case kKeyLinkWith:
    if (config.links.size() >= kMaxLinks) {
      ++config.ignoredLinks;
    } else {
      LinkEntry e;
      e.address.set(value);
      config.links.push_back(e);
    }
    break;
  case kKeyLinkName:
    if (!config.links.empty() && !linkDropped)
      config.links.back().name.set(value);
    break;
  case kKeyLinkLocation:
    if (!config.links.empty() && !linkDropped)
      config.links.back().location.set(value);
    break;
  case kKeyInterBbs:
    if (program)
      program->interBbs = true;
    break;
  case kKeyInterBbsOperator:
    if (program)
      program->interBbsOperator = true;
    break;
  case kKeyInterBbsGameNumber:
    if (program)
      applyNumber(program->gameNumber, value);
    break;
  case kKeySystemName:
    if (program)
      program->systemName = cut(value, kSystemNameLength);
    break;
  case kKeyOperatorAddress:
    if (sysopFile)
      config.operatorAddress = cut(value, kAddressLength);
    break;
  case kKeyLeagueKey:
    if (sysopFile)
      config.leagueKey = std::string(value);
    break;
  case kKeyLinkKey:
    if (sysopFile) {
      // "address key"
      const size_t blank = value.find_first_of(" \t");
      if (blank != std::string_view::npos) {
        const std::string_view key = trimmed(value.substr(blank));
        if (!key.empty())
          config.linkKeys.push_back(
              {cut(value.substr(0, blank), kAddressLength), std::string(key)});
      }
    }
    break;
  case kKeyRequireSignature:
    if (sysopFile)
      applyYesNo(config.requireSignature, value);
    break;
  case kKeyMaxLetterMoney:
  case kKeyMaxMessagesPerNight:
  case kKeyMaxAcceptancesPerNight:
  case kKeyMaxTenBestScoresPerNight:
  case kKeyMaxTenBestPoints:
    if (sysopFile) {
      uint32_t *bound[] = {&config.bounds.letterMoney, &config.bounds.messagesPerNight,
                           &config.bounds.acceptancesPerNight, &config.bounds.tenBestScoresPerNight,
                           &config.bounds.tenBestPoints};
      applyBound(*bound[index - kKeyMaxLetterMoney], value);
    }
    break;
  default:
    break;
  }
}

std::string leagueTag(int gameNumber, std::string_view typeWord) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "#@GPG#%05d ", gameNumber);
  return std::string(prefix) + std::string(typeWord);
}

ConfigLoad loadInterBbsConfig(InterBbsConfig &config, int gameNumber, const std::string &gameDir,
                              IbbsProgramValues *program) {
  config = InterBbsConfig{};
  config.tag = leagueTag(gameNumber, "IBBS");

  const struct {
    std::string_view name;
    bool sysopFile;
  } files[] = {{kLeagueConfigName, true}, {kNodeListName, false}};
  for (const auto &file : files) {
    if (auto found = resolveName(gameDir.empty() ? "." : gameDir, file.name)) {
      readKeywordFile(joinPath(gameDir, *found), kIbbsKeywords,
                      [&](int index, std::string_view value) {
                        applyIbbsKeyword(index, value, config, program, file.sysopFile);
                      });
    }
  }

  auto dir = resolveNetmailDir(config.netmailDir, gameDir);
  if (!dir)
    return ConfigLoad::kNoNetmailDir;
  config.netmailDir = *dir;
  return ConfigLoad::kOk;
}

bool sameSystem(const NetAddress &a, const NetAddress &b, uint16_t ownZone) {
  const auto zone = [ownZone](uint16_t z) { return z == 0 ? ownZone : z; };
  return zone(a.zone) == zone(b.zone) && a.net == b.net && a.node == b.node && a.point == b.point;
}

const LinkEntry *memberAt(const InterBbsConfig &config, const NetAddress &address) {
  const uint16_t ownZone = parseNetAddress(config.address).zone;
  for (const LinkEntry &link : config.links)
    if (sameSystem(parseNetAddress(link.address.view()), address, ownZone))
      return &link;
  return nullptr;
}

std::string_view signingKeyFor(const InterBbsConfig &config, const NetAddress &address) {
  const uint16_t ownZone = parseNetAddress(config.address).zone;
  for (const LinkKey &k : config.linkKeys)
    if (sameSystem(parseNetAddress(k.address), address, ownZone))
      return k.key;
  return config.leagueKey;
}

std::optional<std::string> linkNameOf(const InterBbsConfig &config, std::string_view address) {
  for (const LinkEntry &link : config.links) {
    if (link.address.view() == address)
      return std::string(link.name.view());
  }
  return std::nullopt;
}

} // namespace gp::league
