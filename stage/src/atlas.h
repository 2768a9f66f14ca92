// Places rectangles on an atlas page of fixed size, bottom-left on a skyline: each rectangle goes
// where its top edge lies highest (lowest y), leftmost on a tie, resting on what was placed before.
// Rectangles of mixed heights, arriving one by one, fill a page well that way. Pure bookkeeping (no
// pixels), so it can be tested alone.
#pragma once
#include <optional>
#include <vector>

namespace stage::detail {

class SkylinePacker {
 public:
  struct Spot {
    int x = 0, y = 0;
  };
  SkylinePacker(int width, int height);
  // The top-left corner for a w x h rectangle, or nothing when the page has no room left for it.
  std::optional<Spot> place(int w, int h);
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  struct Segment {
    int x, y, w;  // the skyline at height y from x to x + w
  };
  int w_, h_;
  std::vector<Segment> sky_;
};

}  // namespace stage::detail
