// The screen model (libvterm behind its shield) on any display bytes: ANSI, AVATAR through the
// kit's decoder and the model's own, RIPscrip lines passed through as text, control sequences
// built with any number of parameters (the library itself is not instrumented, so the input
// builds the sequences that reach its corners), saves, restores, redraws and resets. Never a
// crash or a hang, the same screen however the input is split across calls, a restored screen
// saved back as it was, and nothing from the shield that the library cannot take.
#include <array>

#include "kitlayer/linux/avatar_decoder.h"
#include "kitlayer/linux/screen_model.h"
#include "kitlayer/linux/terminal_encoder.h"
#include "kitlayer/linux/vterm_shield.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gp;

namespace {

// A control sequence from the input: a private marker or none, any number of parameters of
// telling values, separators, intermediates and a final byte.
std::string controlSequence(fuzz::InputReader &in) {
  static constexpr int kValues[] = {0,  1,  2,  5,  7,  24,  25,   26,
                                    38, 48, 79, 80, 81, 255, 9999, 65535};
  std::string out = "\x1b[";
  const uint8_t shape = in.byte();
  if (shape & 1)
    out += "<=>?"[(shape >> 1) & 3];
  const int parameters = in.byte() % 40;
  for (int i = 0; i < parameters; ++i) {
    const uint8_t v = in.byte();
    if (v < 32)
      out += std::to_string(kValues[v % 16]);
    else if (v < 48)
      out += std::to_string(in.word() * (v - 31));
    if (i + 1 < parameters)
      out += (v & 0x80) ? ':' : ';';
  }
  for (int i = 0; i < ((shape >> 3) & 3); ++i)
    out += static_cast<char>(0x20 + in.byte() % 16);
  out += static_cast<char>(0x40 + in.byte() % 63);
  return out;
}

// Blank cells on black show the same whatever their foreground: compared by background alone.
bool sameScreen(const ScreenBuffer &a, const ScreenBuffer &b) {
  for (size_t i = 0; i < kScreenCursorRow; i += 2) {
    const bool blankA = (a[i] == ' ' || a[i] == 0) && (a[i + 1] & 0x70) == 0;
    const bool blankB = (b[i] == ' ' || b[i] == 0) && (b[i + 1] & 0x70) == 0;
    if (blankA != blankB || (!blankA && (a[i] != b[i] || a[i + 1] != b[i + 1])))
      return false;
  }
  return std::equal(a.begin() + kScreenCursorRow, a.end(), b.begin() + kScreenCursorRow);
}

// One run of the operations over a model; pieces of every text are fed as cuts give them (no
// cuts: whole). The saves along the way are collected.
void play(std::string_view ops, std::string_view cuts, std::vector<ScreenBuffer> &saves) {
  ScreenModel model;
  AvatarToAnsi kitDecoder;
  fuzz::InputReader in(reinterpret_cast<const uint8_t *>(ops.data()), ops.size());
  auto feedPieces = [&](std::string_view text, auto feed) {
    for (std::string_view piece : fuzz::splitAt(text, cuts))
      feed(piece);
  };
  ScreenBuffer saved{};
  bool haveSaved = false;
  for (int step = 0; step < 64; ++step) {
    const uint8_t op = in.byte();
    switch (op % 8) {
    case 0:
    case 1: // ANSI text
      feedPieces(in.part(), [&](std::string_view p) { model.feed(p); });
      break;
    case 2: { // a built control sequence, text around it
      const std::string sequence = controlSequence(in);
      feedPieces(std::string(in.take(in.byte() % 8)) + sequence + "x",
                 [&](std::string_view p) { model.feed(p); });
      break;
    }
    case 3: // AVATAR as the kit feeds an .AVT file: decoded, then fed as ANSI
      feedPieces(in.part(), [&](std::string_view p) {
        std::string ansi;
        kitDecoder.feed(p, ansi);
        model.feed(ansi);
      });
      break;
    case 4: // AVATAR through the model's own decoder
      feedPieces(in.part(), [&](std::string_view p) { model.feedAvatar(p); });
      break;
    case 5: // a RIPscrip line, which the model takes as text
      feedPieces("\r\n!|" + std::string(in.part()) + "\r\n",
                 [&](std::string_view p) { model.feed(p); });
      break;
    case 6: // save, and later restore or redraw
      model.save(saved);
      haveSaved = true;
      saves.push_back(saved);
      break;
    case 7:
      if (op & 0x10) {
        model.reset();
      } else if (haveSaved) {
        model.restore(saved);
        ScreenBuffer back{};
        model.save(back);
        fuzz::require(sameScreen(back, saved), "a restored screen saves back as it was");
        // The redraw for each caller type is text a model takes too.
        auto encoder = makeEncoder(static_cast<Terminal>(op % 3));
        ScreenModel caller;
        caller.feed(model.redraw(saved, *encoder));
      }
      break;
    }
    if (op == 0 && in.rest().empty())
      break;
  }
  ScreenBuffer last{};
  model.save(last);
  saves.push_back(last);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::InputReader in(data, size);
  const std::string_view cuts = in.take(in.byte() % 16);
  const std::string_view ops = in.rest();

  std::vector<ScreenBuffer> whole, split;
  play(ops, {}, whole);
  play(ops, cuts, split);
  fuzz::require(whole.size() == split.size(), "the same operations either way");
  for (size_t i = 0; i < whole.size(); ++i)
    fuzz::require(whole[i] == split[i], "the same screen however the input is split");

  // The shield's own promise: no sequence with 16 separators or more, no repeat.
  VtermShield shield;
  std::string out;
  shield.filter(ops, out);
  size_t separators = 0;
  bool inSequence = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (!inSequence) {
      inSequence = c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[';
      if (inSequence)
        ++i;
      separators = 0;
      continue;
    }
    if (c == ';' || c == ':')
      ++separators;
    fuzz::require(separators < 16, "at most 16 parameters reach the library");
    if (c >= 0x40 && c <= 0x7E) {
      fuzz::require(c != 'b', "no repeat reaches the library");
      inSequence = false;
    }
  }
  return 0;
}
