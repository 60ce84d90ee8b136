#include "league/league_messages.h"

#include <algorithm>
#include <cstring>

#include "common/le.h"

namespace gp::league {

std::vector<uint8_t> encodeNodeList(std::span<const LinkEntry> links) {
  const size_t n = std::min(links.size(), kMaxLinks);
  std::vector<uint8_t> out(1 + n * LinkEntry::kSize);
  out[0] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i)
    links[i].encode(out.data() + 1 + i * LinkEntry::kSize);
  return out;
}

std::optional<std::vector<LinkEntry>> decodeNodeList(std::span<const uint8_t> payload) {
  if (payload.empty() || payload[0] == 0)
    return std::nullopt;
  const size_t n = payload[0];
  if (payload.size() < 1 + n * LinkEntry::kSize)
    return std::nullopt;
  std::vector<LinkEntry> links;
  links.reserve(n);
  for (size_t i = 0; i < n; ++i)
    links.push_back(LinkEntry::decode(payload.data() + 1 + i * LinkEntry::kSize));
  return links;
}

void BbsInfo::encode(std::span<uint8_t, kSize> out) const {
  address.store(out.data());
  le::storeU32(out.data() + 24, points);
}

BbsInfo BbsInfo::decode(std::span<const uint8_t, kSize> in) {
  BbsInfo info;
  info.address.load(in.data());
  terminate(info.address);
  info.points = le::loadU32(in.data() + 24);
  return info;
}

void ListRequest::encode(std::span<uint8_t, kSize> out) const { address.store(out.data()); }

ListRequest ListRequest::decode(std::span<const uint8_t, kSize> in) {
  ListRequest request;
  request.address.load(in.data());
  terminate(request.address);
  return request;
}

void NameListEntry::encode(uint8_t *p) const {
  name.store(p);
  bbsName.store(p + 25);
  p[61] = sex;
}

NameListEntry NameListEntry::decode(const uint8_t *p) {
  NameListEntry entry;
  entry.name.load(p);
  terminate(entry.name);
  entry.bbsName.load(p + 25);
  terminate(entry.bbsName);
  entry.sex = p[61];
  return entry;
}

std::vector<uint8_t> NameList::encode() const {
  const size_t n = std::min(players.size(), kMaxListPlayers);
  std::vector<uint8_t> out(27 + NameListEntry::kSize * n);
  le::storeU16(out.data(), static_cast<uint16_t>(out.size() - 2));
  out[2] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i)
    players[i].encode(out.data() + 3 + i * NameListEntry::kSize);
  address.store(out.data() + 3 + n * NameListEntry::kSize);
  return out;
}

std::optional<NameList> NameList::decode(std::span<const uint8_t> data) {
  if (data.empty())
    return std::nullopt;
  const size_t n = data[0];
  if (data.size() != 1 + n * NameListEntry::kSize + 24)
    return std::nullopt;
  NameList list;
  list.players.reserve(n);
  for (size_t i = 0; i < n; ++i)
    list.players.push_back(NameListEntry::decode(data.data() + 1 + i * NameListEntry::kSize));
  list.address.load(data.data() + 1 + n * NameListEntry::kSize);
  terminate(list.address);
  return list;
}

void TenBestList::encode(std::span<uint8_t, kSize> out) const {
  std::fill(out.begin(), out.end(), uint8_t{0});
  out[0] = count;
  address.store(out.data() + 1);
  for (size_t i = 0; i < count && i < entries.size(); ++i)
    entries[i].encode(std::span<uint8_t, TenBestEntry::kSize>(
        out.data() + 25 + i * TenBestEntry::kSize, TenBestEntry::kSize));
}

TenBestList TenBestList::decode(std::span<const uint8_t, kSize> in) {
  TenBestList list;
  list.count = in[0];
  list.address.load(in.data() + 1);
  terminate(list.address);
  for (size_t i = 0; i < list.entries.size(); ++i) {
    list.entries[i] = TenBestEntry::decode(std::span<const uint8_t, TenBestEntry::kSize>(
        in.data() + 25 + i * TenBestEntry::kSize, TenBestEntry::kSize));
    terminate(list.entries[i].name);
  }
  return list;
}

void LeagueAction::encode(std::span<uint8_t, kSize> out) const {
  std::fill(out.begin(), out.end(), uint8_t{0});
  le::storeU16(out.data(), action);
  newName.store(out.data() + 2);
  actorBbsName.store(out.data() + 27);
  targetBbsName.store(out.data() + 88);
  address.store(out.data() + 124);
}

LeagueAction LeagueAction::decode(std::span<const uint8_t, kSize> in) {
  LeagueAction a;
  a.action = le::loadU16(in.data());
  a.newName.load(in.data() + 2);
  terminate(a.newName);
  a.actorBbsName.load(in.data() + 27);
  terminate(a.actorBbsName);
  a.targetBbsName.load(in.data() + 88);
  terminate(a.targetBbsName);
  a.address.load(in.data() + 124);
  terminate(a.address);
  return a;
}

void SpyInfo::encode(std::span<uint8_t, kSize> out) const {
  player.encode(out.first<SpyPlayerRecord::kSize>());
  address.store(out.data() + SpyPlayerRecord::kSize);
}

SpyInfo SpyInfo::decode(std::span<const uint8_t, kSize> in) {
  SpyInfo info;
  info.player = SpyPlayerRecord::decode(in.first<SpyPlayerRecord::kSize>());
  terminate(info.player.name);
  terminate(info.player.bbsName);
  info.address.load(in.data() + SpyPlayerRecord::kSize);
  terminate(info.address);
  return info;
}

NewsEntry decodeLeagueNews(std::span<const uint8_t, NewsEntry::kSize> in) {
  NewsEntry entry = NewsEntry::decode(in);
  terminate(entry.text);
  terminate(entry.name);
  terminate(entry.otherName);
  return entry;
}

} // namespace gp::league
