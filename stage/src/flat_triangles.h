// How SDL's software renderer (the headless output) reads a batch of triangles, and the triangles
// it would draw as nothing left out of it. It takes them in turn: a triangle that forms an
// axis-aligned rectangle of one colour with the one before it is drawn with it as a copy or a fill
// of that rectangle; any other is drawn alone, as a command of its own, with its corners truncated
// to whole pixels, and draws nothing when those corners lie on one line. Tiny rings and turned
// shapes in a small output are mostly such triangles, each of which still cost SDL its set-up.
#pragma once
#include <SDL_render.h>

#include <vector>

namespace stage::detail {

class FlatTriangles {
 public:
  // Leaves out of the batch (vertices, and indices three to a triangle) the triangles SDL's
  // software renderer would draw alone as nothing; what it draws of the rest is the same as before.
  // A triangle kept to be drawn alone gets copies of its corners, so that no new neighbour can form
  // a rectangle with it. Returns how many were left out (the batch is untouched when none).
  int leaveOut(std::vector<SDL_Vertex>& verts, std::vector<int>& idx);

 private:
  struct Step {  // what SDL does next: draws a rectangle of two triangles (the first given), or one alone
    int first;
    bool pair;
  };
  std::vector<Step> steps_;  // kept from batch to batch, with the next one:
  std::vector<int> kept_;
};

}  // namespace stage::detail
