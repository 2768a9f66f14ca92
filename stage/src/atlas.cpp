#include "atlas.h"

#include <algorithm>

namespace stage::detail {

SkylinePacker::SkylinePacker(int width, int height) : w_(width), h_(height) { sky_.push_back({0, 0, width}); }

std::optional<SkylinePacker::Spot> SkylinePacker::place(int w, int h) {
  if (w <= 0 || h <= 0 || w > w_ || h > h_) return std::nullopt;
  int bestY = h_ + 1, bestX = 0;
  size_t bestFirst = 0;
  // Candidate left edges: the start of every segment. The rectangle rests on the highest segment
  // it spans.
  for (size_t i = 0; i < sky_.size(); ++i) {
    int x = sky_[i].x;
    if (x + w > w_) break;
    int y = 0, covered = 0;
    for (size_t j = i; j < sky_.size() && covered < w; ++j) {
      y = std::max(y, sky_[j].y);
      covered = sky_[j].x + sky_[j].w - x;
    }
    if (y + h <= h_ && y < bestY) {
      bestY = y;
      bestX = x;
      bestFirst = i;
    }
  }
  if (bestY > h_) return std::nullopt;
  // The skyline under the rectangle rises to its bottom edge.
  Segment top{bestX, bestY + h, w};
  size_t j = bestFirst;
  while (j < sky_.size() && sky_[j].x + sky_[j].w <= bestX + w) ++j;
  std::vector<Segment> next(sky_.begin(), sky_.begin() + static_cast<long>(bestFirst));
  next.push_back(top);
  if (j < sky_.size()) {
    Segment rest = sky_[j];
    int cut = bestX + w - rest.x;  // part of it under the rectangle
    if (cut > 0) {
      rest.x += cut;
      rest.w -= cut;
    }
    if (rest.w > 0) next.push_back(rest);
    next.insert(next.end(), sky_.begin() + static_cast<long>(j) + 1, sky_.end());
  }
  // Neighbours at one height become one segment.
  sky_.clear();
  for (const Segment& s : next) {
    if (!sky_.empty() && sky_.back().y == s.y) sky_.back().w += s.w;
    else sky_.push_back(s);
  }
  return Spot{bestX, bestY};
}

}  // namespace stage::detail
