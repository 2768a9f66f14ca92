// The text styles several screens share, and the upper-casing of texts shown in capitals.
#pragma once
#include <string>

#include "stage/types.h"
#include "text/libBmf.h"

namespace updraft {

// How a text is laid out and coloured.
struct TextStyle {
  TextOptions options;
  stage::Color colour;
};

namespace textStyle {
// The help line at the foot of a screen ("PRESS OK TO BACK"): size 20, centred, cyan.
TextStyle helpLine();
// A screen's BACK button: size 30, centred, cyan.
TextStyle backButton();
}  // namespace textStyle

// A text in a style (not inserted anywhere; anchors 0.5).
TextPtr newStyledText(const std::string& text, FontPtr font, const TextStyle& style);
// Puts a text at (x, y) of `group`.
void placeText(stage::Group& group, const TextPtr& text, double x, double y);

// The text with its ASCII letters in capitals; other bytes (UTF-8 included) stay as they are.
std::string upper(std::string text);

}  // namespace updraft
