// Indexed triangles sent to SDL's OpenGL renderer's context directly. SDL 2's OpenGL renderer
// expands a batch's indices into a vertex per index (six per quad) and draws them unindexed, so a
// software GL driver fetches and shades each corner as often as triangles share it. Here each
// vertex goes to GL once and the triangles as indices into them.
//
// SDL keeps a cache of the GL state it has set. So that it stays true, SDL sets every piece of
// state the batch needs itself: an empty geometry command of the batch's texture and blending is
// queued and SDL's queue run, which applies the viewport, clip, blending, shader, texturing and
// the bound texture, and draws nothing. Only the vertex arrays (SDL sets their pointers before each of
// its own draws, and turns them off after its queue has run, as they are left here) and the current
// colour (put back) are touched here.
#pragma once
#include <SDL_render.h>

#include <memory>
#include <vector>

namespace stage::detail {

class GlIndexedDraw {
 public:
  // For a renderer of SDL's OpenGL backend whose textures are addressed 0..1 (not rectangle
  // textures), the functions it needs found in the renderer's context; otherwise null.
  static std::unique_ptr<GlIndexedDraw> forRenderer(SDL_Renderer* renderer);

  ~GlIndexedDraw();

  // Draws the triangles idx (three to a triangle, each an index into verts) with the texture (or
  // none) as SDL_RenderGeometry would, with the blend mode set on the texture (or the renderer),
  // after everything SDL has queued. False (nothing drawn) when the renderer has a scale of its
  // own or SDL refused the state command.
  bool draw(SDL_Texture* tex, const std::vector<SDL_Vertex>& verts, const std::vector<int>& idx) {
    return draw(tex, verts.data(), 0, int(verts.size()), idx.data(), int(idx.size()));
  }
  // The same for the vertices verts[first] to verts[first + count - 1] alone, which the indices
  // (idxCount of them) name by their places in verts.
  bool draw(SDL_Texture* tex, const SDL_Vertex* verts, int first, int count, const int* idx, int idxCount);

  struct Functions;  // the GL entry points used

 private:
  GlIndexedDraw(SDL_Renderer* renderer, std::unique_ptr<Functions> gl);
  SDL_Renderer* r_;
  std::unique_ptr<Functions> gl_;
};

}  // namespace stage::detail
