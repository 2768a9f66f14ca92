// Fuzzes newText with arbitrary bytes (a player's name, a leaderboard row from the network, invalid
// UTF-8 lead bytes included) in the three shipped fonts. The first three bytes choose the paragraph
// width, alignment and size, the font, and which changes follow (paragraph width, text, alignment,
// size, a drawn frame); the rest is the text. One input lays out one font and only the changes it
// asks for: every layout makes a display object per glyph, so doing all of them for all fonts in
// every run made the target about fifteen times slower without reaching more code.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_app.h"
#include "fuzz_check.h"
#include "text/libBmf.h"

using namespace updraft;

namespace {
FontPtr gFonts[3];

void checkBox(const BitmapText& t) {
  const double w = t.boxWidth(), h = t.boxHeight();
  FUZZ_CHECK(std::isfinite(w) && std::isfinite(h) && w >= 0 && h >= 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& app = fuzzapp::app();
  if (!gFonts[0]) {
    auto& game = fuzzapp::game();
    gFonts[0] = libBmf::loadFont(game, "script/bitmapfont/arial");
    gFonts[1] = libBmf::loadFont(game, "script/bitmapfont/aldo_the_apache");
    gFonts[2] = libBmf::loadFont(game, "script/bitmapfont/aldo_the_apache_small");
    for (auto& f : gFonts) FUZZ_CHECK(f);
  }
  if (size < 3) return 0;
  const uint8_t a = data[0], b = data[1], c = data[2];
  std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);

  TextOptions o;
  if (a & 1) o.width = (a >> 1) * 8.0;  // 0..1016 content units, 0 included
  static const char* kAligns[] = {"left", "center", "right", "middle"};
  o.align = kAligns[(b >> 2) & 3];
  o.size = (b & 3) == 0 ? std::optional<double>() : std::optional<double>((b >> 4) * 10.0);  // 0..150

  auto t = libBmf::newText(bytes, gFonts[c % 3], o);
  FUZZ_CHECK(t->text() == bytes);
  checkBox(*t);
  for (auto& line : t->lines()) FUZZ_CHECK(std::isfinite(line->x) && std::isfinite(line->y));
  app.stage().insert(t);
  t->x = 160, t->y = 90;
  t->setAnchor(a / 255.0, b / 255.0);
  t->setFillColor(1, 0.5, 0);
  const unsigned changes = c / 3;  // 0..84: bits 0..4 pick the changes, in this order
  if (changes & 1) t->setParagraphWidth(o.width ? std::optional<double>() : std::optional<double>(100));
  if (changes & 2) {
    std::string longer = bytes + " " + bytes.substr(0, bytes.size() / 2);
    t->setText(longer);
    FUZZ_CHECK(t->text() == longer);
  }
  if (changes & 4) t->setAlign(kAligns[3 - ((b >> 2) & 3)]);  // another alignment than the first
  if (changes & 8) t->setSize(55);
  checkBox(*t);
  if (changes & 16) app.advance(1000.0 / 60);  // drawn as well
  t->removeSelf();
  return 0;
}
