// Drawing the display tree with SDL's renderer (accelerated in a window, software headless).
// Textures are decoded once per path and shared. Every object is drawn as textured or flat
// triangles (SDL_RenderGeometry) with its full transform, opacity and tint; masks clip to their
// opaque rectangle; additive objects use SDL's additive blend mode. The content area is scaled
// uniformly to the output and centred (letterbox).
#pragma once
#include <memory>
#include <string>

#include "stage/display.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace stage {

class Texture {
 public:
  Texture(SDL_Texture* t, int w, int h) : tex_(t), w_(w), h_(h) {}
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  SDL_Texture* sdl() const { return tex_; }
  int width() const { return w_; }
  int height() const { return h_; }
  // Destroys the SDL texture now (its renderer is going away); the object stays, drawing nothing.
  void release();

 private:
  SDL_Texture* tex_;
  int w_, h_;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Decoded texture for an asset path (cached); null when it cannot load.
  virtual std::shared_ptr<Texture> texture(const std::string& assetPath) = 0;
  // Opaque rectangle of an image in its pixels (cached), for masks.
  virtual Bounds opaqueRect(const std::string& assetPath) = 0;
  // Draws root into the output: clears, letterboxes, presents (windowed).
  virtual void draw(const Group& root) = 0;
  virtual bool savePng(const std::string& path) = 0;  // last drawn frame
  // Geometry submissions (SDL_RenderGeometry calls) of the last frame drawn, for benchmarks.
  virtual int lastDrawCalls() const = 0;
  virtual SDL_Renderer* sdl() = 0;
  // Output size in pixels now (window drawable, or the offscreen surface).
  virtual int outputWidth() const = 0;
  virtual int outputHeight() const = 0;
  // Offscreen output only: draws into width x height pixels from now on (textures are kept).
  // Answers false for a window, whose size the window system sets.
  virtual bool resizeOutput(int width, int height) = 0;
};

// Makes the renderer: accelerated for a window (falling back to software), or, with a null window,
// a software renderer on an offscreen surface of width x height pixels. contentW/H is the area that
// is letterboxed into the output.
std::unique_ptr<Renderer> createSdlRenderer(struct SDL_Window* window, int width, int height,
                                            double contentW, double contentH);

}  // namespace stage
