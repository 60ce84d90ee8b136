#include "kitlayer/linux/terminal_encoder.h"

namespace gp {

std::string ansiColourCodes(int, uint8_t) { return ""; }
std::unique_ptr<TerminalEncoder> makeEncoder(TerminalType) { return nullptr; }

} // namespace gp
