// Reading a screenshot back for the renderer's tests: a PNG loaded into ARGB pixels, a pixel's
// colour, and a colour check with a tolerance that names both colours when it fails.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace stage_test {

struct Rgb {
  int r, g, b;
};

// A screenshot read back from its PNG.
class Shot {
 public:
  explicit Shot(const std::filesystem::path& file) {
    if (SDL_Surface* s = IMG_Load(file.c_str())) {
      surf_ = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(s);
    }
  }
  ~Shot() {
    if (surf_) SDL_FreeSurface(surf_);
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;
  bool ok() const { return surf_ != nullptr; }
  int width() const { return surf_->w; }
  int height() const { return surf_->h; }
  Rgb at(int x, int y) const {
    Uint32 p = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surf_->pixels) + y * surf_->pitch)[x];
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  }

 private:
  SDL_Surface* surf_ = nullptr;
};

inline ::testing::AssertionResult near(const Rgb& got, const Rgb& want, int tol = 12) {
  if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << ") want (" << want.r
                                       << "," << want.g << "," << want.b << ")";
}

// How two pictures of one size differ: the largest channel difference and how many pixels differ
// by more than `tol` in some channel (every pixel when the sizes differ or one is missing).
struct PictureDiff {
  int maxDiff = 0;
  long over = 0;
  long pixels = 0;
  // The smallest rectangle holding every pixel over the tolerance (empty when none is).
  int minX = -1, minY = -1, maxX = -1, maxY = -1;
};

inline PictureDiff compare(const Shot& a, const Shot& b, int tol) {
  PictureDiff d;
  if (!a.ok() || !b.ok() || a.width() != b.width() || a.height() != b.height()) {
    d.maxDiff = 255;
    d.over = d.pixels = a.ok() ? long(a.width()) * a.height() : 1;
    return d;
  }
  d.pixels = long(a.width()) * a.height();
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      Rgb p = a.at(x, y), q = b.at(x, y);
      int m = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      d.maxDiff = std::max(d.maxDiff, m);
      if (m > tol) {
        if (d.over++ == 0) d.minX = d.maxX = x, d.minY = d.maxY = y;
        d.minX = std::min(d.minX, x), d.maxX = std::max(d.maxX, x);
        d.minY = std::min(d.minY, y), d.maxY = std::max(d.maxY, y);
      }
    }
  return d;
}

}  // namespace stage_test
