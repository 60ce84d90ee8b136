#include "kitlayer/linux/cp437.h"

namespace gp {

char32_t cp437ToUnicode(uint8_t c) { return c; }
int unicodeToCp437(char32_t u) { return u < 0x80 ? static_cast<int>(u) : -1; }
void appendUtf8(std::string &out, char32_t) { out += '?'; }
bool isPassThroughControl(uint8_t) { return false; }
void Cp437ToUtf8Stream::translate(std::string_view text, std::string &out) { out += text; }
std::string Cp437ToUtf8Stream::translate(std::string_view text) {
  std::string out;
  translate(text, out);
  return out;
}
std::string cp437ToUtf8(std::string_view text) { return Cp437ToUtf8Stream().translate(text); }

} // namespace gp
