// A member of a test league ("us", 1:2/3, with members 1:2/4 and 1:2/5) in a scratch game
// directory, peers that send it messages through the real transport, and helpers to write the
// game's files and read what arrived.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/league_records.h"
#include "common/records.h"
#include "league/league_exchange.h"
#include "league/pair_text.h"
#include "tests/league/league_fixture.h"

namespace gp::testing {

inline constexpr int kGame = 7;
inline constexpr std::string_view kUs = "1:2/3";
inline constexpr std::string_view kPeerA = "1:2/4";
inline constexpr std::string_view kPeerB = "1:2/5";

inline league::LinkEntry link(std::string_view address, std::string_view name = "",
                              std::string_view location = "") {
  league::LinkEntry e;
  e.address.set(address);
  e.name.set(name);
  e.location.set(location);
  return e;
}

template <typename R> void writeRecords(const std::string &path, const std::vector<R> &records) {
  std::string bytes;
  for (const R &r : records) {
    std::array<uint8_t, R::kSize> b{};
    r.encode(b);
    bytes.append(b.begin(), b.end());
  }
  writeFile(path, bytes);
}

template <typename R> std::vector<R> readRecords(const std::string &path) {
  const std::string bytes = readFile(path);
  std::vector<R> out;
  for (size_t at = 0; at + R::kSize <= bytes.size(); at += R::kSize)
    out.push_back(R::decode(std::span<const uint8_t, R::kSize>(
        reinterpret_cast<const uint8_t *>(bytes.data()) + at, R::kSize)));
  return out;
}

inline UserRecord user(std::string_view bbsName, std::string_view name, uint32_t points,
                       uint8_t sex = 0) {
  UserRecord u;
  u.bbsName.set(bbsName);
  u.name.set(name);
  u.points = points;
  u.sex = sex;
  u.level = 7;
  u.identity = 2;
  return u;
}

inline SpyIndexRecord spyIndex(std::string_view address, uint16_t database, uint32_t points = 0,
                               uint16_t count = 0) {
  SpyIndexRecord r;
  r.address.set(address);
  r.points = points;
  r.count = count;
  r.database = database;
  return r;
}

inline SpyPlayerRecord spyPlayer(std::string_view name, std::string_view bbsName, int16_t level,
                                 uint8_t sex = 0, uint8_t identity = 0, uint32_t points = 0) {
  SpyPlayerRecord r;
  r.name.set(name);
  r.bbsName.set(bbsName);
  r.level = level;
  r.sex = sex;
  r.identity = identity;
  r.points = points;
  return r;
}

// One member of the test league on a scratch game directory.
struct Member {
  explicit Member(std::string address = std::string(kUs))
      : config(dir.config(std::move(address), "")),
        netmail(
            config, random, [] { return kFixedTime; },
            [this](std::string_view line) { lines.emplace_back(line); }),
        run{config, netmail, kGame, dir.path(),
            [this](std::string_view line) { lines.emplace_back(line); }} {
    config.links = {link(kUs, "Us"), link(kPeerA, "A"), link(kPeerB, "B")};
  }

  // A message of type from the system at `from` to this member (or to `to`), payload as given.
  void receive(std::string_view type, std::string_view from, std::span<const uint8_t> payload,
               std::string_view to = kUs) {
    league::InterBbsConfig peer = dir.config(std::string(from), league::leagueTag(kGame, type));
    // Every message sent gets a serial of its own, as from a real sender.
    league::Netmail sender(peer, peerRandom, [] { return kFixedTime; });
    ASSERT_EQ(sender.sendToNode(to, payload), league::IbbsStatus::kOk);
  }

  // The payloads of the waiting messages of type addressed to `to`, in number order.
  std::vector<std::vector<uint8_t>> sent(std::string_view type, std::string_view to) const {
    std::vector<std::vector<uint8_t>> out;
    const std::string tag = league::leagueTag(kGame, type);
    for (const std::string &name : dir.messages()) {
      const std::string bytes = readFile(dir.netmail() + "/" + name);
      const league::MsgHeader h = headerOf(bytes);
      if (h.fromName.view() != tag || h.toName.view() != "@GP" + std::string(to))
        continue;
      const std::string body = bytes.substr(league::MsgHeader::kSize);
      std::vector<uint8_t> payload(league::pairTextBytes(body));
      league::decodePairText(body, payload);
      out.push_back(std::move(payload));
    }
    return out;
  }

  std::string file(std::string_view name) const { return dir.file(name); }

  LeagueDir dir;
  Random random;
  Random peerRandom{12345};
  league::InterBbsConfig config;
  std::vector<std::string> lines;
  league::Netmail netmail;
  league::LeagueRun run;
};

} // namespace gp::testing
