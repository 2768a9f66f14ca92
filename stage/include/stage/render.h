// Drawing the display tree with SDL's renderer (accelerated in a window, software headless).
// Textures are decoded once per path and shared (PNG files on worker threads, so loading a screen
// does not wait for them); images up to 1024 pixels a side are packed into
// atlas pages as they load (each with a one-pixel border copied from its edge, so smooth scaling
// reads no neighbour). Every object is drawn as textured triangles (SDL_RenderGeometry) with its
// full transform, opacity and tint; shapes sample a disc and a plain white spot of the first page,
// so runs of objects on one page go out in one submission. Masks clip to their opaque rectangle;
// additive objects use SDL's additive blend mode. The content area is scaled uniformly to the
// output and centred (letterbox).
#pragma once
#include <memory>
#include <string>

#include "stage/display.h"

namespace stage {

// A decoded image held by the renderer: a texture of its own, or a region of an atlas page that
// many small images share. Sizes in pixels.
class Texture {
 public:
  virtual ~Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  int width() const { return w_; }
  int height() const { return h_; }
  // False once its renderer is gone: it then draws nothing.
  virtual bool live() const = 0;

 protected:
  Texture(int w, int h) : w_(w), h_(h) {}

 private:
  int w_, h_;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Decoded texture for an asset path (cached); null when it cannot load.
  virtual std::shared_ptr<Texture> texture(const std::string& assetPath) = 0;
  // Opaque rectangle of an image in its pixels (cached), for masks.
  virtual Bounds opaqueRect(const std::string& assetPath) = 0;
  // Size of an image in pixels (read with its opaque rectangle); false when it cannot load.
  virtual bool imageSize(const std::string& assetPath, int& w, int& h) = 0;
  // Draws root into the output: clears, letterboxes, presents (windowed). Images still being
  // decoded are waited for, so a frame never shows one half loaded.
  virtual void draw(const Group& root) = 0;
  // Uploads the images decoded since the last call without waiting for the others (the main
  // loop calls it every step, so decoded pixels do not pile up in memory between frames).
  virtual void pollDecoded() = 0;
  virtual bool savePng(const std::string& path) = 0;  // last drawn frame
  // Geometry submissions (SDL_RenderGeometry calls) of the last frame drawn, for benchmarks.
  virtual int lastDrawCalls() const = 0;
  // Batching on (the default): small images come from shared atlas pages and shapes from the same
  // page, so consecutive objects go out in one submission. Off: every image from a texture of its
  // own and shapes untextured, one submission per change (the reference pictures in tests).
  virtual void setBatching(bool on) = 0;
  // Output size in pixels now (window drawable, or the offscreen surface).
  virtual int outputWidth() const = 0;
  virtual int outputHeight() const = 0;
  // Offscreen output only: draws into width x height pixels from now on (textures are kept).
  // Answers false for a window, whose size the window system sets.
  virtual bool resizeOutput(int width, int height) = 0;
};

}  // namespace stage
