// A large decoded picture kept without the long run of one repeated pixel round the middle of
// each row: a frame picture's even middle (transparent, or one colour) takes next to no memory,
// while every pixel can still be read back exactly. Filled row by row as a PNG is read, so the
// whole picture is never held at once. Pure memory and copying, so it can be tested alone.
#pragma once
#include <SDL_rect.h>
#include <SDL_stdinc.h>

#include <vector>

#include "pixel_buffer.h"

namespace stage::detail {

class PackedPixels {
 public:
  PackedPixels() = default;
  // Room for a w x h picture, to be filled by addRow top to bottom; false when it cannot be had.
  // The memory is mapped, and only what the rows kept is ever touched.
  bool start(int w, int h);
  // The next row's w pixels; its run of pixels equal to its centre pixel is left out when long.
  void addRow(const Uint32* px);

  bool empty() const { return rows_.empty(); }
  bool complete() const { return !rows_.empty() && int(rows_.size()) == h_; }
  int width() const { return w_; }
  int height() const { return h_; }

  Uint32 at(int x, int y) const {
    const Row& r = rows_[size_t(y)];
    if (x < r.runStart) return store_.row(0)[r.offset + size_t(x)];
    if (x < r.runStart + r.runLength) return r.runValue;
    return store_.row(0)[r.offset + size_t(x - r.runLength)];
  }
  // n pixels of row y from x on (all within the picture) into out.
  void copyRow(int y, int x, int n, Uint32* out) const;
  // Whether no row left anything out: the pixels then lie row after row, w a row, at pixels().
  bool whole() const { return kept_ == size_t(w_) * size_t(h_); }
  const void* pixels() const { return store_.pixels(); }
  // The bytes the kept pixels take.
  size_t keptBytes() const { return kept_ * 4; }

 private:
  struct Row {
    size_t offset;  // where its kept pixels begin in the store
    int runStart, runLength;
    Uint32 runValue;
  };
  int w_ = 0, h_ = 0;
  PixelBuffer store_;  // w x h of address space, filled from the start
  size_t kept_ = 0;
  std::vector<Row> rows_;
};

// The rectangle round the centre of the picture whose pixels all pass `inside`, grown from the
// centre pixel while whole rows and columns of it pass; empty (w = 0) when the centre does not
// pass or the rectangle is under a quarter of the picture, or the picture is under 16 a side.
template <class Inside>
SDL_Rect middleRect(int w, int h, Inside inside) {
  SDL_Rect none{0, 0, 0, 0};
  if (w < 16 || h < 16 || !inside(w / 2, h / 2)) return none;
  int x0 = w / 2, x1 = w / 2, y0 = h / 2, y1 = h / 2;  // inclusive
  auto column = [&](int x) {
    for (int y = y0; y <= y1; ++y)
      if (!inside(x, y)) return false;
    return true;
  };
  auto row = [&](int y) {
    for (int x = x0; x <= x1; ++x)
      if (!inside(x, y)) return false;
    return true;
  };
  for (bool grew = true; grew;) {
    grew = false;
    if (x0 > 0 && column(x0 - 1)) --x0, grew = true;
    if (x1 < w - 1 && column(x1 + 1)) ++x1, grew = true;
    if (y0 > 0 && row(y0 - 1)) --y0, grew = true;
    if (y1 < h - 1 && row(y1 + 1)) ++y1, grew = true;
  }
  SDL_Rect r{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return long(r.w) * r.h * 4 >= long(w) * h ? r : none;
}

// The fully transparent middle of a packed picture (see transparentMiddle).
SDL_Rect transparentMiddle(const PackedPixels& px);
// The middle of a packed picture whose pixels all equal its centre pixel, when that pixel is not
// transparent (a frame round a tinted pane): such a middle is drawn from a single pixel.
SDL_Rect evenMiddle(const PackedPixels& px);
// The middle of a packed picture in which each row is all one pixel (a pane shaded from top to
// bottom, as the menu's title bar): such a middle is drawn from a single column of it.
SDL_Rect evenRowsMiddle(const PackedPixels& px);

}  // namespace stage::detail
