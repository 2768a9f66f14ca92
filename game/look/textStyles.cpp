#include "look/textStyles.h"

#include <cctype>

#include "look/palette.h"

namespace updraft {

namespace textStyle {

TextStyle helpLine() {
  TextStyle s;
  s.options.size = 20;
  s.options.base = 20;
  s.options.space = 30;
  s.options.align = "center";
  s.colour = palette::kCyan;
  return s;
}

TextStyle backButton() {
  TextStyle s;
  s.options.size = 30;
  s.options.base = 10;
  s.options.space = 30;
  s.options.align = "center";
  s.colour = palette::kCyan;
  return s;
}

}  // namespace textStyle

TextPtr newStyledText(const std::string& text, FontPtr font, const TextStyle& style) {
  auto t = libBmf::newText(text, std::move(font), style.options);
  palette::paint(*t, style.colour);
  return t;
}

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace updraft
