#include "gl_indexed_draw.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstddef>
#include <cstring>

namespace stage::detail {

struct GlIndexedDraw::Functions {
  void(APIENTRY* vertexPointer)(GLint, GLenum, GLsizei, const void*);
  void(APIENTRY* colorPointer)(GLint, GLenum, GLsizei, const void*);
  void(APIENTRY* texCoordPointer)(GLint, GLenum, GLsizei, const void*);
  void(APIENTRY* drawRangeElements)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*);
  void(APIENTRY* getFloatv)(GLenum, GLfloat*);
  void(APIENTRY* enableClientState)(GLenum);
  void(APIENTRY* disableClientState)(GLenum);
  void(APIENTRY* color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
};

namespace {

template <typename F>
bool find(F& f, const char* name) {
  f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return f != nullptr;
}

// Whether SDL's textures of this renderer take texture coordinates 0..1 as given: SDL scales them
// by each texture's share of its GL texture, which is 1 unless it had to use rectangle textures
// or sides rounded up to powers of two (a 3x3 texture shows which).
bool texturesAddressedWhole(SDL_Renderer* renderer) {
  SDL_Texture* probe = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 3, 3);
  if (!probe) return false;
  float w = 0, h = 0;
  bool whole = SDL_GL_BindTexture(probe, &w, &h) == 0 && w == 1.0f && h == 1.0f;
  SDL_GL_UnbindTexture(probe);
  SDL_DestroyTexture(probe);
  return whole;
}

}  // namespace

std::unique_ptr<GlIndexedDraw> GlIndexedDraw::forRenderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 || std::strcmp(info.name, "opengl") != 0) return nullptr;
  auto gl = std::make_unique<Functions>();
  if (!find(gl->vertexPointer, "glVertexPointer") || !find(gl->colorPointer, "glColorPointer") ||
      !find(gl->texCoordPointer, "glTexCoordPointer") || !find(gl->drawRangeElements, "glDrawRangeElements") ||
      !find(gl->getFloatv, "glGetFloatv") || !find(gl->color4f, "glColor4f") ||
      !find(gl->enableClientState, "glEnableClientState") || !find(gl->disableClientState, "glDisableClientState"))
    return nullptr;
  if (!texturesAddressedWhole(renderer)) return nullptr;
  return std::unique_ptr<GlIndexedDraw>(new GlIndexedDraw(renderer, std::move(gl)));
}

GlIndexedDraw::GlIndexedDraw(SDL_Renderer* renderer, std::unique_ptr<Functions> gl)
    : r_(renderer), gl_(std::move(gl)) {}

GlIndexedDraw::~GlIndexedDraw() = default;

bool GlIndexedDraw::draw(SDL_Texture* tex, const SDL_Vertex* verts, int first, int count, const int* idx,
                         int idxCount) {
  if (idxCount <= 0) return true;
  if (count < 3) return false;
  float scaleX = 1, scaleY = 1;  // SDL would scale the positions by these
  SDL_RenderGetScale(r_, &scaleX, &scaleY);
  if (scaleX != 1 || scaleY != 1) return false;
  // SDL sets the batch's state for a command of no triangles (three vertices given, no index) and
  // draws nothing for it; running its queue also draws everything queued before, in order.
  if (SDL_RenderGeometry(r_, tex, verts + first, 3, idx, 0) != 0) return false;
  SDL_RenderFlush(r_);
  GLfloat colour[4];
  gl_->getFloatv(GL_CURRENT_COLOR, colour);
  constexpr GLsizei stride = sizeof(SDL_Vertex);
  const auto* base = reinterpret_cast<const unsigned char*>(verts);
  // SDL turns the arrays off once its queue has run and keeps them so in its cache: on for this
  // draw only.
  gl_->enableClientState(GL_VERTEX_ARRAY);
  gl_->enableClientState(GL_COLOR_ARRAY);
  gl_->vertexPointer(2, GL_FLOAT, stride, base + offsetof(SDL_Vertex, position));
  gl_->colorPointer(4, GL_UNSIGNED_BYTE, stride, base + offsetof(SDL_Vertex, color));
  if (tex) {
    gl_->enableClientState(GL_TEXTURE_COORD_ARRAY);
    gl_->texCoordPointer(2, GL_FLOAT, stride, base + offsetof(SDL_Vertex, tex_coord));
  }
  gl_->drawRangeElements(GL_TRIANGLES, GLuint(first), GLuint(first + count - 1), GLsizei(idxCount), GL_UNSIGNED_INT,
                         idx);
  if (tex) gl_->disableClientState(GL_TEXTURE_COORD_ARRAY);
  gl_->disableClientState(GL_COLOR_ARRAY);
  gl_->disableClientState(GL_VERTEX_ARRAY);
  // The colour array leaves the current colour undefined; SDL's own fills rely on it.
  gl_->color4f(colour[0], colour[1], colour[2], colour[3]);
  return true;
}

}  // namespace stage::detail
