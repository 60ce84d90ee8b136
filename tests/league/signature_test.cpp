// SHA-256 and HMAC-SHA256 against the published test vectors, and the league's signature line
// through what a tosser does to a message on the way.
#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"
#include "league/league_signature.h"
#include "league/message_file.h"
#include "league/netmail.h"
#include "tests/league/league_fixture.h"

namespace gp::league {
namespace {

using namespace gp::testing;

TEST(Sha256, PublishedVectors) {
  EXPECT_EQ(hexOf(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexOf(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexOf(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hexOf(sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // RFC 4231, cases 2 and 6 (a key longer than a block is hashed first).
  EXPECT_EQ(hexOf(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hexOf(hmacSha256(std::string(131, '\xaa'),
                             "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// A signed message still checks after a tosser zeroed the header's zone and point fields and
// added its Via lines after the payload; any change to what is signed breaks it.
TEST(LeagueSignature, SurvivesATosserAndCatchesChanges) {
  LeagueDir dir;
  InterBbsConfig config = dir.config("2:5/6.1", leagueTag(7, "NEWS"));
  config.leagueKey = "s3cret";
  Random random(1);
  Netmail netmail(config, random);
  ASSERT_EQ(netmail.sendToNode("1:2/3", bytesOf("payload bytes")), IbbsStatus::kOk);
  const std::vector<std::string> names = dir.messages();
  ASSERT_EQ(names.size(), 1u);
  const std::string bytes = readFile(dir.netmail() + "/" + names[0]);
  MsgHeader header = headerOf(bytes);
  std::string body = bytes.substr(MsgHeader::kSize);
  body.pop_back(); // the NUL
  header.origZone = 0;
  header.origPoint = 0;
  body += "\x01Via 1:2/3 @20260314.090507 CrashMail II\r";
  const auto check = [&](const MsgHeader &h, const std::string &b, std::string_view key) {
    return checkSignature(key, h, b, messageOrigin(h, b));
  };
  EXPECT_EQ(messageOrigin(header, body), (NetAddress{2, 5, 6, 1}));
  EXPECT_EQ(check(header, body, "s3cret"), Signature::kGood);
  EXPECT_EQ(check(header, body, "other"), Signature::kBad);

  MsgHeader otherTag = header;
  otherTag.fromName.set(leagueTag(7, "MAIL"));
  EXPECT_EQ(check(otherTag, body, "s3cret"), Signature::kBad);
  MsgHeader otherNode = header;
  otherNode.origNode = 7;
  std::string otherOrigin = body;
  otherOrigin.replace(otherOrigin.find(" 2:5/6\r"), 7, " 2:5/7\r"); // the INTL line
  EXPECT_EQ(check(otherNode, otherOrigin, "s3cret"), Signature::kBad);
  std::string otherPayload = body;
  otherPayload[otherPayload.find('$') + 1] ^= 1;
  EXPECT_EQ(check(header, otherPayload, "s3cret"), Signature::kBad);
  std::string unsignedBody = body;
  const size_t sig = unsignedBody.find("\x01GPSIG:");
  ASSERT_NE(sig, std::string::npos);
  unsignedBody.erase(sig, unsignedBody.find('\r', sig) + 1 - sig);
  EXPECT_EQ(check(header, unsignedBody, "s3cret"), Signature::kNone);
}

} // namespace
} // namespace gp::league
