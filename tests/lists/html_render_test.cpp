// The HTML score bulletin as a browser shows it: rendered by headless Chromium and compared, line
// by line, with a page that shows the plain bulletin's text (the same ranking without colours).
// A name full of markup, entities and colour codes must show as the plain bulletin spells it,
// in its colours. Skipped when Chromium is not installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/lists/bulletins.h"
#include "tests/lists/lists_fixture.h"

namespace gp::testing {
namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb; // 3 bytes a pixel, rows top to bottom
  const uint8_t *at(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
  }
};

uint32_t bigEndian32(const std::string &b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}

// The 8-bit RGB and RGBA PNGs Chromium writes, decoded.
std::optional<Image> decodePng(const std::string &png) {
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
    return std::nullopt;
  Image img;
  int channels = 0;
  std::string idat;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = bigEndian32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size())
      return std::nullopt;
    const size_t data = at + 8;
    if (type == "IHDR") {
      img.width = static_cast<int>(bigEndian32(png, data));
      img.height = static_cast<int>(bigEndian32(png, data + 4));
      const int depth = static_cast<uint8_t>(png[data + 8]);
      const int colour = static_cast<uint8_t>(png[data + 9]);
      const int interlace = static_cast<uint8_t>(png[data + 12]);
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
        return std::nullopt;
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      idat.append(png, data, length);
    }
    at += 12 + length;
  }
  if (channels == 0 || img.width <= 0 || img.height <= 0)
    return std::nullopt;
  const size_t stride = static_cast<size_t>(img.width) * static_cast<size_t>(channels);
  std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(img.height));
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef *>(idat.data()), idat.size()) !=
          Z_OK ||
      rawSize != raw.size())
    return std::nullopt;
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(img.height));
  for (int y = 0; y < img.height; ++y) {
    const uint8_t filter = raw[static_cast<size_t>(y) * (stride + 1)];
    const uint8_t *in = &raw[static_cast<size_t>(y) * (stride + 1) + 1];
    uint8_t *out = &pixels[static_cast<size_t>(y) * stride];
    const uint8_t *up = y > 0 ? out - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= static_cast<size_t>(channels) ? out[i - static_cast<size_t>(channels)] : 0;
      const int b = up ? up[i] : 0;
      const int c =
          up && i >= static_cast<size_t>(channels) ? up[i - static_cast<size_t>(channels)] : 0;
      int predicted = 0;
      switch (filter) {
      case 0:
        break;
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        predicted = (a + b) / 2;
        break;
      case 4: {
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default:
        return std::nullopt;
      }
      out[i] = static_cast<uint8_t>(in[i] + predicted);
    }
  }
  img.rgb.reserve(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 3);
  for (size_t p = 0; p < pixels.size(); p += static_cast<size_t>(channels))
    img.rgb.insert(img.rgb.end(), &pixels[p], &pixels[p] + 3);
  return img;
}

std::optional<std::string> chromiumPath() {
  for (const char *path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(path, X_OK) == 0)
      return std::string(path);
  }
  return std::nullopt;
}

// Renders the page to a PNG with headless Chromium; the program is killed after a minute.
std::optional<Image> render(const std::string &chromium, const std::string &page,
                            const std::string &png, const std::string &profile) {
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--hide-scrollbars",
                                   "--force-device-scale-factor=1",
                                   "--user-data-dir=" + profile,
                                   "--window-size=1000,200",
                                   "--screenshot=" + png,
                                   "file://" + page};
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0)
    return std::nullopt;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setpgid(0, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "chromium did not finish within a minute";
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return decodePng(readFile(png));
}

bool ink(const uint8_t *p) { return std::max({p[0], p[1], p[2]}) > 4; }

// The escaping of the reference page, written here on its own: only what a plain bulletin of
// ASCII names needs.
std::string plainHtml(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c != '\r')
      out += c;
  }
  return out;
}

TEST_F(ListsTest, HtmlBulletinRendersTheRankingInChromium) {
  const std::optional<std::string> chromium = chromiumPath();
  if (!chromium)
    GTEST_SKIP() << "chromium is not installed (Debian package chromium)";

  const std::string hostile = "`4<b>&amp;`!</b>&lt;<i>";
  writeScores({scoreEntry("Solo", 1234, 3), scoreEntry(hostile, 5, 1, 1, 3)});
  ctx.settings.htmlScores = "scores.html";
  ASSERT_TRUE(writeScoreBulletins(ctx));
  const std::string html = readFile(dir.file("scores.html"));
  const std::string ascii = readFile(dir.file("GPSCORES.ASC"));
  ASSERT_NE(ascii.find("<b>&amp;</b>&lt;<i>"), std::string::npos) << ascii;

  // The reference: the same page head (same font and size), the plain bulletin's text in white.
  const size_t pre = html.find("<pre>");
  ASSERT_NE(pre, std::string::npos);
  writeFile(dir.file("reference.html"), html.substr(0, pre) + "<pre style=\"color:#fff\">" +
                                            plainHtml(ascii) + "</pre>\n</body>\n</html>\n");

  const std::optional<Image> shot =
      render(*chromium, dir.file("scores.html"), dir.file("scores.png"), dir.file("profile1"));
  const std::optional<Image> reference = render(*chromium, dir.file("reference.html"),
                                                dir.file("reference.png"), dir.file("profile2"));
  ASSERT_TRUE(shot && reference) << "no screenshot";
  ASSERT_EQ(shot->width, reference->width);
  ASSERT_EQ(shot->height, reference->height);

  // The page's text lines are 16 pixels high below 16 pixels of padding and the caption (the game
  // day and the time, 16 pixels and a margin of 16): the title, a blank line, the rule, the
  // columns, then one line per player.
  ASSERT_NE(html.find("<p>"), std::string::npos);
  const int top = 16 + 32;
  const int lines = 6;
  ASSERT_GE(shot->height, top + lines * 16);
  for (int line = 0; line < lines; ++line) {
    SCOPED_TRACE("line " + std::to_string(line + 1));
    int inShot = 0, inReference = 0, differ = 0;
    for (int y = top + line * 16; y < top + 16 + line * 16; ++y) {
      for (int x = 0; x < shot->width; ++x) {
        const bool a = ink(shot->at(x, y));
        const bool b = ink(reference->at(x, y));
        inShot += a;
        inReference += b;
        differ += a != b;
      }
    }
    if (line == 1) { // the blank line under the title
      EXPECT_EQ(inShot, 0);
      continue;
    }
    EXPECT_GT(inShot, 50) << "nothing shown";
    // The faintest edges of glyphs in dark colours may fall under the ink threshold; anything shown
    // differently (markup taken as tags, entities decoded) differs in whole glyphs.
    EXPECT_LE(differ, std::max(inShot, inReference) / 5)
        << differ << " pixels differ of " << inShot << " / " << inReference;
  }

  // The hostile name's line shows its colours: `4 red and `! bright cyan (only the name has them).
  auto hasColour = [&](int line, auto test) {
    for (int y = top + line * 16; y < top + 16 + line * 16; ++y) {
      for (int x = 0; x < shot->width; ++x) {
        if (test(shot->at(x, y)))
          return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(hasColour(5, [](const uint8_t *p) { return p[0] > 120 && p[1] < 40 && p[2] < 40; }))
      << "no red";
  EXPECT_TRUE(hasColour(5, [](const uint8_t *p) { return p[0] < 120 && p[1] > 200 && p[2] > 200; }))
      << "no bright cyan";
}

} // namespace
} // namespace gp::testing
