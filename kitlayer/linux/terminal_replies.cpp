#include "kitlayer/linux/terminal_replies.h"

namespace gp {

void ReplyScanner::feed(std::string_view bytes, std::string &keys, std::vector<TerminalReply> &) {
  keys += bytes;
}
void ReplyScanner::flushPending(std::string &, std::vector<TerminalReply> &) {}
void ReplyScanner::flushPending(std::string &) {}
bool ReplyScanner::pending() const { return false; }
void ReplyScanner::step(uint8_t, std::string &, std::vector<TerminalReply> &) {}
void ReplyScanner::abandon(std::string &) {}
void ReplyScanner::finishRip(std::vector<TerminalReply> &) {}

} // namespace gp
