// Fuzzes the font data reader with arbitrary JSON text (a damaged install), and for data it takes,
// makes a font over the shipped arial sheet, lays out texts with it and draws a frame.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_app.h"
#include "fuzz_check.h"
#include "text/fontData.h"
#include "text/libBmf.h"

using namespace updraft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& app = fuzzapp::app();
  auto parsed = fontData::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  for (auto& [key, n] : parsed->frameIndex) FUZZ_CHECK(n >= 1 && n <= static_cast<int>(parsed->frames.size()));

  auto font = libBmf::fontFromData("script/bitmapfont/arial", parsed);
  FUZZ_CHECK(font);
  TextOptions o;
  o.width = 300;
  auto text = libBmf::newText("HELLO WORLD 123\nNEXT LINE \xC3\xA9 ~!?", font, o);
  auto number = libBmf::newText(1234567, font);
  app.stage().insert(text);
  app.stage().insert(number);
  text->x = 160, text->y = 90;
  text->setAlign("center");
  text->setSize(40);
  (void)text->boxWidth();
  (void)number->boxHeight();
  app.advance(1000.0 / 60);  // one step, drawn
  text->removeSelf();
  number->removeSelf();
  return 0;
}
