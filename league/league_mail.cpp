#include "league/league_mail.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "common/le.h"
#include "common/typable_text.h"

namespace gp::league {
namespace {

constexpr size_t kPartLength = 20;
constexpr size_t kPartsPerLine = 4;

void appendHexText(std::string &out, std::string_view text) {
  char pair[3];
  if (text.empty()) {
    out += "00";
  }
  for (char c : text) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
    out += pair;
  }
  out.push_back('\n');
}

void appendNumber(std::string &out, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X\n", value);
  out += text;
}

// Tokens of record text: runs of characters above the blank.
class Tokens {
public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // The next token; empty at the end of the text or at a NUL.
  std::string_view next() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ' &&
           text_[pos_] != '\0')
      ++pos_;
    const size_t start = pos_;
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ')
      ++pos_;
    return text_.substr(start, pos_ - start);
  }

private:
  std::string_view text_;
  size_t pos_ = 0;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// Appends the bytes of a token of hexadecimal pairs to field[used..], keeping the last byte of
// the field for the NUL (bytes beyond are dropped). False when the token is not pairs of hex.
bool appendHexBytes(std::string_view token, std::span<char> field, size_t &used) {
  if (token.empty() || token.size() % 2 != 0)
    return false;
  for (size_t i = 0; i < token.size(); i += 2) {
    const int hi = hexDigit(token[i]);
    const int lo = hexDigit(token[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    if (used + 1 < field.size())
      field[used++] = static_cast<char>(hi * 16 + lo);
  }
  return true;
}

template <size_t N> bool readText(Tokens &tokens, FixedText<N> &field) {
  field.bytes.fill('\0');
  size_t used = 0;
  return appendHexBytes(tokens.next(), field.bytes, used);
}

template <typename T> bool readNumber(Tokens &tokens, T &value) {
  const std::string_view token = tokens.next();
  if (token.empty() || token.size() > 8)
    return false;
  uint32_t v = 0;
  for (char c : token) {
    const int d = hexDigit(c);
    if (d < 0)
      return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  if (v > static_cast<uint32_t>(static_cast<T>(~T{0})))
    return false;
  value = static_cast<T>(v);
  return true;
}

} // namespace

void LeagueMail::encode(uint8_t *p) const {
  senderName.store(p);
  senderBbsName.store(p + 25);
  p[61] = senderSex;
  senderAddress.store(p + 62);
  recipientAddress.store(p + 86);
  recipientName.store(p + 110);
  recipientBbsName.store(p + 135);
  p[171] = firstGroupLines;
  p[172] = secondGroupLines;
  le::storeU16(p + 173, kind);
  p[175] = parameter1;
  le::storeU16(p + 176, parameter2);
  p[kHandledOffset] = handled;
  for (size_t i = 0; i < kLines; ++i)
    lines[i].store(p + 179 + i * kLineWidth);
}

LeagueMail LeagueMail::decode(const uint8_t *p) {
  LeagueMail m;
  m.senderName.load(p);
  m.senderBbsName.load(p + 25);
  m.senderSex = p[61];
  m.senderAddress.load(p + 62);
  m.recipientAddress.load(p + 86);
  m.recipientName.load(p + 110);
  m.recipientBbsName.load(p + 135);
  m.firstGroupLines = p[171];
  m.secondGroupLines = p[172];
  m.kind = le::loadU16(p + 173);
  m.parameter1 = p[175];
  m.parameter2 = le::loadU16(p + 176);
  m.handled = p[kHandledOffset];
  for (size_t i = 0; i < kLines; ++i)
    m.lines[i].load(p + 179 + i * kLineWidth);
  return m;
}

size_t numberBytesOf(uint16_t kind) {
  switch (kind) {
  case kLeagueMoney:
    return 4;
  case kLeagueHitman:
    return 2;
  default:
    return 0;
  }
}

uint32_t lineNumber(const LeagueMail &mail) {
  const auto *p = reinterpret_cast<const uint8_t *>(mail.lines[0].bytes.data());
  switch (numberBytesOf(mail.kind)) {
  case 4:
    return le::loadU32(p);
  case 2:
    return le::loadU16(p);
  default:
    return 0;
  }
}

void setLineNumber(LeagueMail &mail, uint32_t value) {
  mail.lines[0].bytes.fill('\0');
  auto *p = reinterpret_cast<uint8_t *>(mail.lines[0].bytes.data());
  switch (numberBytesOf(mail.kind)) {
  case 4:
    le::storeU32(p, value);
    break;
  case 2:
    le::storeU16(p, static_cast<uint16_t>(value));
    break;
  default:
    break;
  }
}

size_t LeagueMail::lineCount() const {
  return std::min<size_t>(size_t{firstGroupLines} + secondGroupLines, kLines);
}

std::string encodeRecordText(const LeagueMail &mail) {
  std::string out;
  out.reserve(3700);
  appendHexText(out, mail.senderName.view());
  appendHexText(out, mail.senderBbsName.view());
  appendNumber(out, mail.senderSex);
  appendHexText(out, mail.senderAddress.view());
  appendHexText(out, mail.recipientAddress.view());
  appendHexText(out, mail.recipientName.view());
  appendHexText(out, mail.recipientBbsName.view());
  appendNumber(out, mail.firstGroupLines);
  appendNumber(out, mail.secondGroupLines);
  appendNumber(out, mail.kind);
  appendNumber(out, mail.parameter1);
  appendNumber(out, mail.parameter2);
  const size_t numberBytes = numberBytesOf(mail.kind);
  for (size_t k = 0; k < mail.lineCount(); ++k) {
    if (k == 0 && numberBytes > 0) {
      // Every byte of the number, zero bytes too; the text view would stop at the first zero.
      appendHexText(out, std::string_view(mail.lines[0].bytes.data(), numberBytes));
      for (size_t part = 1; part < kPartsPerLine; ++part)
        appendHexText(out, std::string_view());
      continue;
    }
    const std::string_view line = mail.lines[k].view().substr(0, LeagueMail::kLineWidth - 1);
    for (size_t part = 0; part < kPartsPerLine; ++part) {
      const size_t from = part * kPartLength;
      const size_t length = part + 1 == kPartsPerLine ? std::string_view::npos : kPartLength;
      appendHexText(out, from < line.size() ? line.substr(from, length) : std::string_view());
    }
  }
  return out;
}

void cleanPeerTexts(LeagueMail &mail) {
  // A text ends at its first NUL: whatever a peer sent behind it is cleared, so that the field
  // holds its text NUL-padded as every field the game writes itself, and nothing hidden behind
  // the text is stored or passed on.
  auto clean = [](std::span<char> field) {
    field.back() = '\0';
    makeTypable(field);
  };
  clean(mail.senderName.bytes);
  clean(mail.senderBbsName.bytes);
  clean(mail.senderAddress.bytes);
  clean(mail.recipientAddress.bytes);
  clean(mail.recipientName.bytes);
  clean(mail.recipientBbsName.bytes);
  for (size_t k = 0; k < LeagueMail::kLines; ++k) {
    std::span<char> line(mail.lines[k].bytes);
    // Line 0 of money and hitman mail is a number whose bytes may be zero or any value: the
    // bytes after the number are cleared, the number's own are kept.
    if (const size_t numberBytes = k == 0 ? numberBytesOf(mail.kind) : 0; numberBytes > 0)
      std::fill(line.begin() + static_cast<std::ptrdiff_t>(numberBytes), line.end(), '\0');
    else
      clean(line);
  }
}

std::optional<LeagueMail> decodeRecordText(std::string_view body) {
  const size_t open = body.find('$');
  if (open == std::string_view::npos)
    return std::nullopt;
  Tokens tokens(body.substr(open + 1));
  LeagueMail m;
  const bool fieldsRead =
      readText(tokens, m.senderName) && readText(tokens, m.senderBbsName) &&
      readNumber(tokens, m.senderSex) && readText(tokens, m.senderAddress) &&
      readText(tokens, m.recipientAddress) && readText(tokens, m.recipientName) &&
      readText(tokens, m.recipientBbsName) && readNumber(tokens, m.firstGroupLines) &&
      readNumber(tokens, m.secondGroupLines) && readNumber(tokens, m.kind) &&
      readNumber(tokens, m.parameter1) && readNumber(tokens, m.parameter2);
  if (!fieldsRead)
    return std::nullopt;
  for (size_t k = 0; k < m.lineCount(); ++k) {
    size_t used = 0;
    for (size_t part = 0; part < kPartsPerLine; ++part) {
      if (!appendHexBytes(tokens.next(), m.lines[k].bytes, used))
        return std::nullopt;
    }
  }
  cleanPeerTexts(m);
  // The record ends here: a shifted or padded record shows as a field left over.
  const std::string_view rest = tokens.next();
  if (!rest.empty() && rest.front() != '$')
    return std::nullopt;
  return m;
}

} // namespace gp::league
