// The league's payloads and files: a message of any type with any payload from a member, the
// operator or this system itself, over league files holding any bytes (spy index and databases,
// the ten-best lists, league mail, the user file, the sent marks), taken through the whole import
// of a league run and, for a quarter of the inputs (two bits of the files byte), its export.
// Never a crash, never a read or write past a record. The payload decoders are also run on the
// raw bytes.
#include <array>
#include <vector>

#include "common/league_records.h"
#include "common/news_record.h"
#include "common/records.h"
#include "league/league_exchange.h"
#include "league/league_mail.h"
#include "league/league_messages.h"
#include "tests/fuzz/league_fixture.h"

using namespace gp;
using namespace gp::league;

namespace {

// Files of the game directory the run reads, picked by a byte of the input.
constexpr std::string_view kFiles[] = {"GPIBBS.SPY",   "GPSPYDB.001", "GPSPYDBT.001",
                                       "GPIBBEST.TEN", "GPBEST.TEN",  "GPIBBS.MIN",
                                       "GP3077.USR",   "GPSPYDB.002", "GPNEWS.TOD"};

template <typename R> void decodeIfWhole(std::span<const uint8_t> payload) {
  if (payload.size() >= R::kSize)
    (void)R::decode(std::span<const uint8_t, R::kSize>(payload.data(), R::kSize));
}

void decodeRaw(std::span<const uint8_t> payload) {
  if (auto links = decodeNodeList(payload)) {
    fuzz::require(links->size() <= kMaxLinks, "at most 255 links");
    for (const LinkEntry &e : *links)
      fuzz::require(e.address.bytes.back() == 0 && e.name.bytes.back() == 0 &&
                        e.location.bytes.back() == 0,
                    "link fields terminated");
  }
  if (auto list = NameList::decode(payload))
    (void)list->encode();
  decodeIfWhole<BbsInfo>(payload);
  decodeIfWhole<ListRequest>(payload);
  decodeIfWhole<TenBestList>(payload);
  decodeIfWhole<LeagueAction>(payload);
  decodeIfWhole<SpyInfo>(payload);
  if (payload.size() >= NewsEntry::kSize)
    (void)decodeLeagueNews(
        std::span<const uint8_t, NewsEntry::kSize>(payload.data(), NewsEntry::kSize));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz::LeagueMember member;
  fuzz::InputReader in(data, size);
  const uint8_t steer = in.byte();
  const uint8_t files = in.byte();

  for (int i = 0; i < files % 4; ++i)
    member.dir().write(kFiles[in.byte() % std::size(kFiles)], in.part());
  const std::string_view payloadText = in.rest();
  const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t *>(payloadText.data()),
                                         payloadText.size());
  decodeRaw(payload);

  // The message, sent by the real transport from the origin the input picks.
  const std::string_view origins[] = {fuzz::kPeerA, fuzz::kPeerB, fuzz::kUs};
  const std::string_view type = fuzz::kTypeWords[steer % std::size(fuzz::kTypeWords)];
  InterBbsConfig peer;
  peer.address = std::string(origins[(steer >> 4) % 3]);
  peer.tag = leagueTag(fuzz::kGame, type);
  peer.netmailDir = member.netmail();
  Random peerRandom(2);
  Netmail sender(peer, peerRandom, [] { return fuzz::kFixedTime; });
  if (type == "MAIL") {
    std::array<uint8_t, LeagueMail::kSize> record{};
    std::copy_n(payload.begin(), std::min(payload.size(), record.size()), record.begin());
    LeagueMail mail = LeagueMail::decode(record.data());
    if (steer & 0x40) {
      // Mail that passes the address checks reaches GPIBBS.MIN.
      mail.recipientAddress.set(fuzz::kUs);
      mail.senderAddress.set(peer.address);
    }
    (void)sender.sendLeagueMail(mail);
  } else {
    (void)sender.sendToNode(fuzz::kUs, payload);
  }

  InterBbsConfig &config = member.config("IBBS");
  if (steer & 0x80)
    config.operatorAddress.clear();
  Random random(1);
  Netmail netmail(config, random, [] { return fuzz::kFixedTime; });
  LeagueRun run{config, netmail, fuzz::kGame, member.dir().path(), {}};

  importLeagueMail(run);
  refreshLocalBest(run);
  importNodeLists(run);
  importListRequests(run);
  importNews(run);
  importBbsInfo(run);
  importNameLists(run);
  mergeArrivedPlayerLists(run);
  importTenBest(run);
  importActions(run);
  importSpyInfo(run);
  fuzz::require(config.links.size() <= kMaxLinks, "at most 255 links after the import");
  // The export writes a message to every member and took about a quarter of each input's time;
  // it reads little of the input beyond what the import left.
  if ((files & 0x0c) == 0x0c) {
    sendBbsInfo(run);
    sendPlayerListOnce(run);
    sendTenBestOnce(run);
    requestPlayerLists(run);
    sendNodeList(run);
  }

  member.reset();
  return 0;
}
