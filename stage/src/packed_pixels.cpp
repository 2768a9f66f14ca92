#include "packed_pixels.h"

#include <algorithm>
#include <cstring>

namespace stage::detail {

namespace {
// A run shorter than this is kept with its row: leaving it out would save less than its
// bookkeeping costs to read.
constexpr int kMinRun = 64;
}  // namespace

bool PackedPixels::start(int w, int h) {
  *this = PackedPixels();
  store_ = PixelBuffer(w, h);
  if (store_.empty()) return false;
  w_ = w;
  h_ = h;
  rows_.reserve(size_t(h));
  return true;
}

void PackedPixels::addRow(const Uint32* px) {
  if (int(rows_.size()) >= h_) return;
  int c = w_ / 2, a = c, b = c + 1;  // the run [a, b) round the centre
  while (a > 0 && px[a - 1] == px[c]) --a;
  while (b < w_ && px[b] == px[c]) ++b;
  Row r{kept_, 0, 0, 0};
  if (b - a >= kMinRun) r = {kept_, a, b - a, px[c]};
  Uint32* to = store_.row(0) + kept_;
  if (r.runLength == 0) {
    std::memcpy(to, px, size_t(w_) * 4);
  } else {
    std::memcpy(to, px, size_t(a) * 4);
    std::memcpy(to + a, px + b, size_t(w_ - b) * 4);
  }
  kept_ += size_t(w_ - r.runLength);
  rows_.push_back(r);
}

void PackedPixels::copyRow(int y, int x, int n, Uint32* out) const {
  const Row& r = rows_[size_t(y)];
  const Uint32* kept = store_.row(0) + r.offset;
  int end = x + n, runEnd = r.runStart + r.runLength;
  // Up to three parts: before the run, in it, after it.
  if (x < r.runStart) {
    int k = std::min(end, r.runStart) - x;
    std::memcpy(out, kept + x, size_t(k) * 4);
    out += k;
    x += k;
  }
  if (x < end && x < runEnd) {
    int k = std::min(end, runEnd) - x;
    std::fill(out, out + k, r.runValue);
    out += k;
    x += k;
  }
  if (x < end) std::memcpy(out, kept + (x - r.runLength), size_t(end - x) * 4);
}

SDL_Rect transparentMiddle(const PackedPixels& px) {
  return middleRect(px.width(), px.height(), [&px](int x, int y) { return (px.at(x, y) >> 24) == 0; });
}

SDL_Rect evenMiddle(const PackedPixels& px) {
  if (px.empty()) return {0, 0, 0, 0};
  Uint32 centre = px.at(px.width() / 2, px.height() / 2);
  if ((centre >> 24) == 0) return {0, 0, 0, 0};
  return middleRect(px.width(), px.height(), [&px, centre](int x, int y) { return px.at(x, y) == centre; });
}

SDL_Rect evenRowsMiddle(const PackedPixels& px) {
  if (px.empty()) return {0, 0, 0, 0};
  const int centre = px.width() / 2;
  return middleRect(px.width(), px.height(), [&px, centre](int x, int y) { return px.at(x, y) == px.at(centre, y); });
}

}  // namespace stage::detail
