/*
 * Divides a picture into rectangles of limited size and copies one such rectangle out with its
 * border. framePieces and stripPieces choose bands and cutBand splits them, appending to the
 * caller's list. copyWithBorder works from a single rectangle and keeps no state between calls.
 */
#include "frame_pieces.h"

#include <algorithm>

namespace stage::detail {

namespace {

// Band b as strips of nearly equal height, each cut into pieces of nearly equal width, onto out.
void cutBand(const SDL_Rect& b, int maxRows, int maxColumns, std::vector<SDL_Rect>& out) {
  if (b.w <= 0 || b.h <= 0) return;
  // Both counts round up: height 100 with maxRows 40 gives 3 strips, with edges at 0, 33, 66 and
  // 100. Each edge is computed from k, so neighbouring strips meet exactly.
  int strips = (b.h + maxRows - 1) / maxRows, cuts = (b.w + maxColumns - 1) / maxColumns;
  for (int k = 0; k < strips; ++k) {
    int top = b.y + b.h * k / strips, bottom = b.y + b.h * (k + 1) / strips;
    for (int j = 0; j < cuts; ++j) {
      int left = b.x + b.w * j / cuts, right = b.x + b.w * (j + 1) / cuts;
      out.push_back({left, top, right - left, bottom - top});
    }
  }
}

}  // namespace

std::vector<SDL_Rect> framePieces(int w, int h, const SDL_Rect& middle, int maxRows, int maxColumns) {
  std::vector<SDL_Rect> pieces;
  if (middle.w <= 2 || middle.h <= 2 || maxRows < 1 || maxColumns < 1) return pieces;
  int x0 = middle.x + 1, y0 = middle.y + 1, x1 = middle.x + middle.w - 1, y1 = middle.y + middle.h - 1;
  // The side bands span y0 to y1 alone, so the corners belong to the top and bottom bands and no
  // pixel is covered twice.
  const SDL_Rect bands[] = {{0, 0, w, y0}, {0, y1, w, h - y1}, {0, y0, x0, y1 - y0}, {x1, y0, w - x1, y1 - y0}};
  for (const SDL_Rect& b : bands) cutBand(b, maxRows, maxColumns, pieces);
  return pieces;
}

std::vector<SDL_Rect> stripPieces(int w, int h, int maxRows) {
  std::vector<SDL_Rect> pieces;
  if (maxRows >= 1) cutBand({0, 0, w, h}, maxRows, std::max(w, 1), pieces);
  return pieces;
}

void copyWithBorder(const PackedPixels& px, const SDL_Rect& r, int pad, std::vector<Uint32>& out) {
  int w = r.w + 2 * pad, h = r.h + 2 * pad;
  out.resize(size_t(w) * size_t(h));
  int lastX = px.width() - 1, lastY = px.height() - 1;
  // The part of the row inside the picture, then the picture's edge pixels repeated either side.
  int x0 = std::max(r.x - pad, 0), x1 = std::min(r.x + r.w + pad, lastX + 1);
  for (int y = 0; y < h; ++y) {
    int from = std::clamp(r.y - pad + y, 0, lastY);
    Uint32* to = out.data() + size_t(y) * size_t(w);
    int at = x0 - (r.x - pad);
    px.copyRow(from, x0, x1 - x0, to + at);
    // Both fills read pixels that copyRow has just written, so they must follow it, and r must
    // overlap the picture by at least one column.
    std::fill(to, to + at, to[at]);
    std::fill(to + at + (x1 - x0), to + w, to[at + (x1 - x0) - 1]);
  }
}

}  // namespace stage::detail
