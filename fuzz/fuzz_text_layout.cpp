// Fuzzes newText with arbitrary bytes (a player's name, a leaderboard row from the network, invalid
// UTF-8 lead bytes included) in each of the three shipped fonts. The first two bytes choose the
// paragraph width, alignment and size; the text is laid out, changed, re-aligned and drawn.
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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& app = fuzzapp::app();
  if (!gFonts[0]) {
    gFonts[0] = libBmf::loadFont("script/bitmapfont/arial");
    gFonts[1] = libBmf::loadFont("script/bitmapfont/aldo_the_apache");
    gFonts[2] = libBmf::loadFont("script/bitmapfont/aldo_the_apache_small");
    for (auto& f : gFonts) FUZZ_CHECK(f);
  }
  if (size < 2) return 0;
  const uint8_t a = data[0], b = data[1];
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  TextOptions o;
  if (a & 1) o.width = (a >> 1) * 8.0;  // 0..1016 content units, 0 included
  static const char* kAligns[] = {"left", "center", "right", "middle"};
  o.align = kAligns[(b >> 2) & 3];
  o.size = (b & 3) == 0 ? std::optional<double>() : std::optional<double>((b >> 4) * 10.0);  // 0..150

  for (auto& font : gFonts) {
    auto t = libBmf::newText(bytes, font, o);
    FUZZ_CHECK(t->text() == bytes);
    const double w = t->boxWidth(), h = t->boxHeight();
    FUZZ_CHECK(std::isfinite(w) && std::isfinite(h) && w >= 0 && h >= 0);
    for (auto& line : t->lines()) FUZZ_CHECK(std::isfinite(line->x) && std::isfinite(line->y));
    app.stage().insert(t);
    t->x = 160, t->y = 90;
    t->setAnchor(a / 255.0, b / 255.0);
    t->setFillColor(1, 0.5, 0);
    t->setParagraphWidth(o.width ? std::optional<double>() : std::optional<double>(100));
    t->setText(bytes + " " + bytes.substr(0, bytes.size() / 2));
    t->setAlign("right");
    t->setSize(55);
    FUZZ_CHECK(std::isfinite(t->boxWidth()));
    if (size % 8 == 0) app.advance(1000.0 / 60);  // some inputs drawn as well
    t->removeSelf();
  }
  return 0;
}
