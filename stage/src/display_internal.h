// Helpers shared by the display tree's sources: matrix products and inverses, the box of four
// transformed corners, and reaching the app's renderer when an app exists.
#pragma once
#include <memory>
#include <string>

#include "stage/display.h"

namespace stage {
namespace detail {

using Matrix = DisplayObject::Matrix;

// p applied after c.
inline Matrix mul(const Matrix& p, const Matrix& c) {
  Matrix m;
  m.a = p.a * c.a + p.c * c.b;
  m.b = p.b * c.a + p.d * c.b;
  m.c = p.a * c.c + p.c * c.d;
  m.d = p.b * c.c + p.d * c.d;
  m.tx = p.a * c.tx + p.c * c.ty + p.tx;
  m.ty = p.b * c.tx + p.d * c.ty + p.ty;
  return m;
}

// Inverse of m applied to a point; NaN when m is singular (a zero scale), so no box contains it.
Point invApply(const Matrix& m, double x, double y);

// Box around the rectangle (x0, y0)-(x1, y1) of a frame, mapped by m.
Bounds boxOf(const Matrix& m, double x0, double y0, double x1, double y1);

// The texture of an asset path from the app's renderer (null without an app or when it cannot load).
std::shared_ptr<Texture> loadTexture(const std::string& path);

}  // namespace detail
}  // namespace stage
