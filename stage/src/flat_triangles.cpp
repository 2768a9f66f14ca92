// The reading follows SDL 2.26's SDL_SW_RenderGeometryRaw step by step (float comparisons and all),
// and its triangle rasteriser's test for a flat triangle (corners truncated, cross product zero).
#include "flat_triangles.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace stage::detail {

namespace {

// Whether SDL reads triangle `cur` with the triangle `prev` before it as one rectangle: they share
// two corners, the corners make right angles on the axes with the top-left and bottom-right ones,
// and all four have one colour.
bool readAsRectangle(const SDL_Vertex* v, const int* prev, const int* cur) {
  int shared = 0;
  for (int j = 0; j < 3; ++j)
    if (prev[j] == cur[0] || prev[j] == cur[1] || prev[j] == cur[2]) ++shared;
  if (shared != 2) return false;
  const int k0 = cur[0], k1 = cur[1], k2 = cur[2];
  const SDL_FPoint &p0 = v[k0].position, &p1 = v[k1].position, &p2 = v[k2].position;
  int a = (p0.x <= p1.x && p0.y <= p1.y) ? ((p0.x <= p2.x && p0.y <= p2.y) ? k0 : k2)
                                         : ((p1.x <= p2.x && p1.y <= p2.y) ? k1 : k2);
  int b = (p0.x >= p1.x && p0.y >= p1.y) ? ((p0.x >= p2.x && p0.y >= p2.y) ? k0 : k2)
                                         : ((p1.x >= p2.x && p1.y >= p2.y) ? k1 : k2);
  int c = (k0 != a && k0 != b) ? k0 : (k1 != a && k1 != b) ? k1 : k2;
  int c2 = (prev[0] != a && prev[0] != b) ? prev[0] : (prev[1] != a && prev[1] != b) ? prev[1] : prev[2];
  const SDL_FPoint &pa = v[a].position, &pb = v[b].position;
  auto rightAngle = [&](const SDL_FPoint& q) { return (pa.x == q.x && pb.y == q.y) || (pa.y == q.y && pb.x == q.x); };
  if (!rightAngle(v[c].position) || !rightAngle(v[c2].position)) return false;
  auto colour = [&](int k) {
    std::uint32_t c32;
    std::memcpy(&c32, &v[k].color, sizeof c32);
    return c32;
  };
  return colour(a) == colour(b) && colour(a) == colour(c) && colour(a) == colour(c2);
}

// Whether a triangle drawn alone draws nothing: its corners truncated to whole pixels lie on one
// line. Corners far out (or no numbers) are not judged: such a triangle is kept.
bool drawsNothingAlone(const SDL_Vertex* v, const int* t) {
  int x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    const SDL_FPoint& p = v[t[i]].position;
    if (!(std::fabs(p.x) < 8192 && std::fabs(p.y) < 8192)) return false;
    x[i] = static_cast<int>(p.x);
    y[i] = static_cast<int>(p.y);
  }
  return (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]) == 0;
}

}  // namespace

int FlatTriangles::leaveOut(std::vector<SDL_Vertex>& verts, std::vector<int>& idx) {
  const int triangles = static_cast<int>(idx.size() / 3);
  // What SDL will draw, in its order: rectangles, and the triangles alone that draw something.
  std::vector<Step>& steps = steps_;
  steps.clear();
  int leftOut = 0;
  auto alone = [&](int t) {
    if (drawsNothingAlone(verts.data(), &idx[3 * t])) ++leftOut;
    else steps.push_back({t, false});
  };
  int prev = -1;
  for (int t = 0; t < triangles; ++t) {
    if (prev < 0) {
      prev = t;
    } else if (readAsRectangle(verts.data(), &idx[3 * prev], &idx[3 * t])) {
      steps.push_back({prev, true});
      prev = -1;
    } else {
      alone(prev);
      prev = t;
    }
  }
  if (prev >= 0) alone(prev);
  if (leftOut == 0) return 0;

  std::vector<int>& kept = kept_;
  kept.clear();
  for (const Step& s : steps) {
    const int* t = &idx[3 * s.first];
    if (s.pair) {
      kept.insert(kept.end(), t, t + 6);  // the pair is two triangles in a row
      continue;
    }
    const SDL_Vertex corners[3] = {verts[t[0]], verts[t[1]], verts[t[2]]};
    const int base = static_cast<int>(verts.size());
    verts.insert(verts.end(), corners, corners + 3);
    kept.insert(kept.end(), {base, base + 1, base + 2});
  }
  idx.swap(kept);
  return leftOut;
}

}  // namespace stage::detail
