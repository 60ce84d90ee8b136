#include "kitlayer/linux/ansi_html.h"

#include <cstdint>
#include <string>

#include "kitlayer/linux/cp437.h"

namespace gp {
namespace {

constexpr char kEsc = '\x1b';

// The sixteen PC colours in ANSI order (30..37, then the same bright).
constexpr const char *kPalette[16] = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};

void appendEscaped(std::string &out, char c) {
  const auto b = static_cast<uint8_t>(c);
  switch (c) {
  case '&':
    out += "&amp;";
    return;
  case '<':
    out += "&lt;";
    return;
  case '>':
    out += "&gt;";
    return;
  case '"':
    out += "&quot;";
    return;
  case '\'':
    out += "&#39;";
    return;
  case '\n':
  case '\t':
    out += c;
    return;
  case '\r':
  case '\0':
  case kEsc:
    return;
  default:
    break;
  }
  if (b >= 0x20 && b < 0x7F)
    out += c;
  else
    appendUtf8(out, cp437ToUnicode(b));
}

struct Pen {
  int fg = 7;
  int bg = 0;
  bool bold = false;
  bool operator==(const Pen &) const = default;
};

// Applies the parameters of one SGR sequence ("0;1;32").
void applySgr(Pen &pen, std::string_view params) {
  if (params.empty()) {
    pen = Pen{};
    return;
  }
  size_t start = 0;
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string_view::npos)
      end = params.size();
    int n = 0;
    bool valid = end > start && end - start <= 3;
    for (size_t i = start; valid && i < end; ++i) {
      if (params[i] < '0' || params[i] > '9')
        valid = false;
      else
        n = n * 10 + (params[i] - '0');
    }
    if (end == start)
      pen = Pen{}; // an empty parameter is 0
    if (valid) {
      if (n == 0)
        pen = Pen{};
      else if (n == 1)
        pen.bold = true;
      else if (n == 22)
        pen.bold = false;
      else if (n >= 30 && n <= 37)
        pen.fg = n - 30;
      else if (n == 39)
        pen.fg = 7;
      else if (n >= 40 && n <= 47)
        pen.bg = n - 40;
      else if (n == 49)
        pen.bg = 0;
    }
    start = end + 1;
  }
}

std::string spanOpen(const Pen &pen) {
  std::string s = "<span class=\"f" + std::to_string(pen.fg + (pen.bold ? 8 : 0));
  if (pen.bg != 0)
    s += " b" + std::to_string(pen.bg);
  return s + "\">";
}

} // namespace

std::string escapeHtmlCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    appendEscaped(out, c);
  return out;
}

std::string ansiToHtmlSpans(std::string_view ansi) {
  std::string out;
  Pen pen;
  bool open = false;
  Pen shown;
  for (size_t i = 0; i < ansi.size(); ++i) {
    const char c = ansi[i];
    if (c == kEsc) {
      if (i + 1 < ansi.size() && ansi[i + 1] == '[') {
        // Parameters and intermediates up to the final byte; a sequence cut off at the end of
        // the text is dropped with it.
        size_t j = i + 2;
        while (j < ansi.size() && static_cast<uint8_t>(ansi[j]) >= 0x20 &&
               static_cast<uint8_t>(ansi[j]) <= 0x3F)
          ++j;
        if (j < ansi.size() && ansi[j] == 'm')
          applySgr(pen, ansi.substr(i + 2, j - i - 2));
        i = j < ansi.size() ? j : ansi.size();
      }
      continue;
    }
    if (c == '\r' || c == '\0')
      continue;
    if (c != '\n' && (!open || !(shown == pen))) {
      if (open)
        out += "</span>";
      out += spanOpen(pen);
      shown = pen;
      open = true;
    }
    appendEscaped(out, c);
  }
  if (open)
    out += "</span>";
  return out;
}

std::string ansiToHtmlPage(std::string_view title, std::string_view ansi,
                           std::string_view caption) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
  page += escapeHtmlCp437(title);
  page +=
      "</title>\n<style>\n"
      "body{margin:0;padding:1em;background:#000}\n"
      "pre{margin:0;font-family:\"Px437 IBM VGA 8x16\",\"Perfect DOS VGA 437\","
      "\"Flexi IBM VGA True\",\"DejaVu Sans Mono\",\"Liberation Mono\",monospace;"
      "font-size:16px;line-height:16px;color:#aaaaaa;background:#000}\n"
      "p{margin:0 0 16px;font-family:monospace;font-size:16px;line-height:16px;color:#55ffff}\n";
  for (int i = 0; i < 16; ++i)
    page += ".f" + std::to_string(i) + "{color:" + kPalette[i] + "}\n";
  for (int i = 1; i < 8; ++i)
    page += ".b" + std::to_string(i) + "{background:" + kPalette[i] + "}\n";
  page += "</style>\n</head>\n<body>\n";
  if (!caption.empty())
    page += "<p>" + escapeHtmlCp437(caption) + "</p>\n";
  page += "<pre>";
  page += ansiToHtmlSpans(ansi);
  page += "</pre>\n</body>\n</html>\n";
  return page;
}

} // namespace gp
