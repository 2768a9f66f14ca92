// The game's colours. Cyan and amber are its two accents: cyan for titles, scores, frames and help
// lines; amber for times, hints and the mode; red for a warning.
#pragma once
#include "stage/types.h"

namespace updraft::palette {

inline constexpr stage::Color kCyan{4.0 / 255, 1, 1, 1};
inline constexpr stage::Color kAmber{1, 200.0 / 255, 0, 1};
inline constexpr stage::Color kRed{1, 0, 0, 1};

// Fills a display object or a text with a colour; `alpha` replaces the colour's own.
template <class Fillable>
void paint(Fillable& object, const stage::Color& colour, double alpha) {
  object.setFillColor(colour.r, colour.g, colour.b, alpha);
}
template <class Fillable>
void paint(Fillable& object, const stage::Color& colour) {
  paint(object, colour, colour.a);
}

}  // namespace updraft::palette
