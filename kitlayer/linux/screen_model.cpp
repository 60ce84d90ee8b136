#include "kitlayer/linux/screen_model.h"

#include <vterm.h>

namespace gp {

ScreenModel::ScreenModel() { vt_ = vterm_new(kScreenRows, kScreenColumns); }
ScreenModel::~ScreenModel() { vterm_free(vt_); }
void ScreenModel::feed(std::string_view) {}
void ScreenModel::reset() {}
void ScreenModel::save(ScreenBuffer &out) const { out.fill(0); }
std::string ScreenModel::redrawAnsi(const ScreenBuffer &) const { return ""; }
std::string ScreenModel::redraw(const ScreenBuffer &, TerminalEncoder &) const { return ""; }
void ScreenModel::restore(const ScreenBuffer &) {}
std::string ScreenModel::rowText(int) const { return ""; }
uint8_t ScreenModel::attributeAt(int, int) const { return 7; }
uint8_t ScreenModel::currentAttribute() const { return 7; }
int ScreenModel::cursorRow() const { return 0; }
int ScreenModel::cursorColumn() const { return 0; }
uint8_t ScreenModel::cellChar(int, int) const { return ' '; }
void ScreenModel::write(std::string_view) {}

} // namespace gp
