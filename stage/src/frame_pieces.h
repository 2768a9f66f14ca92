// A large picture kept as pieces on an atlas page (a frame as those round its middle, anything else
// whole in strips): which rectangles of the picture they are, and their pixels with a border for
// smooth scaling. Pure geometry and copying, so it can be tested alone.
#pragma once
#include <SDL_rect.h>
#include <SDL_stdinc.h>

#include <vector>

#include "packed_pixels.h"

namespace stage::detail {

// The parts of a w x h picture drawn round its transparent middle: the four bands (top, bottom,
// left, right) whose inner edges lie a pixel inside the middle, so that nothing left out would
// have sampled anything but transparent pixels under smooth scaling; each band cut into strips of
// at most maxRows rows, so that they fit where an atlas page has room. Empty when the middle is
// too small to leave out (3 pixels a side or less).
std::vector<SDL_Rect> framePieces(int w, int h, const SDL_Rect& middle, int maxRows, int maxColumns);

// The whole w x h picture (one with no middle to leave out) as strips of nearly equal height, at
// most maxRows rows each, as wide as the picture. Empty for an empty picture.
std::vector<SDL_Rect> stripPieces(int w, int h, int maxRows);

// The pixels of rectangle r of px (which has no border of its own), with a border of `pad` pixels
// taken from r's neighbours in px and repeating px's edge pixels beyond its edges: what smooth
// scaling of the whole picture reads round r. Row by row into out, (r.w + 2 pad) pixels a row.
void copyWithBorder(const PackedPixels& px, const SDL_Rect& r, int pad, std::vector<Uint32>& out);

}  // namespace stage::detail
