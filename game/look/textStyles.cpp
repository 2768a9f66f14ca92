/*
 * Turns a TextStyle into a text: centred() fills the style, newStyledText() lays the text out and
 * paints it, and placeText() then puts it into a group.
 */
#include "look/textStyles.h"

#include <cctype>

#include "look/palette.h"

namespace updraft {

namespace textStyle {

namespace {
TextStyle centred(double size, double base, double space, const stage::Color& colour) {
  TextStyle s;
  s.options.size = size;
  s.options.base = base;
  s.options.space = space;
  s.options.align = "center";
  s.colour = colour;
  return s;
}
}  // namespace

TextStyle helpLine() { return centred(20, 20, 30, palette::kCyan); }
TextStyle backButton() { return centred(30, 10, 30, palette::kCyan); }

}  // namespace textStyle

TextPtr newStyledText(const std::string& text, FontPtr font, const TextStyle& style) {
  auto t = libBmf::newText(text, std::move(font), style.options);
  palette::paint(*t, style.colour);
  return t;
}

void placeText(stage::Group& group, const TextPtr& text, double x, double y) {
  text->x = x;
  text->y = y;
  group.insert(text);
}

std::string upper(std::string text) {
  // toupper() needs an unsigned char value: a UTF-8 byte such as 0xC3 would be negative where
  // plain char is signed.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace updraft
