// Small value types shared by every service of the platform layer: points, rectangles in content
// units, colours with components from 0 to 1, and the callback shape used for completions.
#pragma once
#include <functional>

namespace stage {

using Callback = std::function<void()>;

struct Point {
  double x = 0, y = 0;
};

// An axis-aligned rectangle in content units.
struct Bounds {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  double width() const { return xMax - xMin; }
  double height() const { return yMax - yMin; }
  bool contains(double x, double y) const { return x >= xMin && x <= xMax && y >= yMin && y <= yMax; }
};

// Colour components from 0 to 1.
struct Color {
  double r = 1, g = 1, b = 1, a = 1;
};

}  // namespace stage
