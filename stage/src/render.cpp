// SDL renderer of the display tree. Every object becomes triangles for SDL_RenderGeometry with its
// full transform; consecutive triangles with the same texture and blend mode go out in one call.
// Textures are decoded once per asset path (SDL_image) and shared by every image and sheet of that
// file. The content area is scaled uniformly into the output and centred; the strips beside it are
// part of the picture, so nothing is clipped to the content area.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "display_internal.h"
#include "stage/app.h"
#include "stage/render.h"

namespace stage {

Texture::~Texture() { release(); }

void Texture::release() {
  if (tex_) SDL_DestroyTexture(tex_);
  tex_ = nullptr;
}

namespace {

using detail::mul;
using Matrix = DisplayObject::Matrix;

constexpr int kCircleTexSize = 256;

Uint8 channel(double v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

SDL_Color colorOf(const Color& c, double alpha) {
  return {channel(c.r), channel(c.g), channel(c.b), channel(c.a * alpha)};
}

class SdlRenderer final : public Renderer {
 public:
  SdlRenderer(SDL_Window* window, int width, int height, double contentW, double contentH)
      : win_(window), cw_(contentW > 0 ? contentW : 1), ch_(contentH > 0 ? contentH : 1) {
    // Smooth (bilinear) scaling of every texture, the letterboxed content above all; the textures'
    // own scale mode is set as well, but the hint also covers SDL's internal ones.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (window) {
      // Presents wait for the display's refresh where the driver can; the loop caps the frame rate
      // itself where it cannot (the software renderer, Xvfb).
      r_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      if (!r_) {
        SDL_Log("render: no accelerated renderer (%s); using the software one", SDL_GetError());
        r_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
      }
      if (!r_) r_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    } else {
      surf_ = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32,
                                             SDL_PIXELFORMAT_ARGB8888);
      if (!surf_) throw std::runtime_error(std::string("render: offscreen surface: ") + SDL_GetError());
      r_ = SDL_CreateSoftwareRenderer(surf_);
    }
    if (!r_) {
      std::string err = SDL_GetError();
      if (surf_) SDL_FreeSurface(surf_);
      throw std::runtime_error("render: no SDL renderer: " + err);
    }
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    makeCircleTexture();
    verts_.reserve(4096);
    idx_.reserve(6144);
  }

  ~SdlRenderer() override {
    for (auto& kv : cache_)
      if (kv.second) kv.second->release();  // images may outlive the renderer
    if (circle_) SDL_DestroyTexture(circle_);
    if (target_) SDL_DestroyTexture(target_);
    SDL_DestroyRenderer(r_);
    if (surf_) SDL_FreeSurface(surf_);
  }

  std::shared_ptr<Texture> texture(const std::string& assetPath) override {
    auto it = cache_.find(assetPath);
    if (it != cache_.end()) return it->second;
    std::shared_ptr<Texture> t;
    SDL_Surface* s = IMG_Load(fullPath(assetPath).c_str());
    if (!s) {
      SDL_Log("render: cannot load \"%s\": %s", assetPath.c_str(), IMG_GetError());
    } else {
      SDL_Texture* tex = SDL_CreateTextureFromSurface(r_, s);
      if (tex) {
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
        t = std::make_shared<Texture>(tex, s->w, s->h);
      } else {
        SDL_Log("render: cannot make a texture of \"%s\": %s", assetPath.c_str(), SDL_GetError());
      }
      SDL_FreeSurface(s);
    }
    cache_.emplace(assetPath, t);  // failures too: the disk is asked once
    return t;
  }

  Bounds opaqueRect(const std::string& assetPath) override {
    auto it = opaque_.find(assetPath);
    if (it != opaque_.end()) return it->second;
    Bounds b;
    SDL_Surface* s = IMG_Load(fullPath(assetPath).c_str());
    SDL_Surface* c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (c) {
      int x0 = c->w, y0 = c->h, x1 = -1, y1 = -1;
      SDL_LockSurface(c);
      for (int y = 0; y < c->h; ++y) {
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(c->pixels) + y * c->pitch);
        for (int x = 0; x < c->w; ++x)
          if ((row[x] >> 24) >= 128) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
          }
      }
      SDL_UnlockSurface(c);
      if (x1 >= 0) b = {double(x0), double(y0), double(x1 + 1), double(y1 + 1)};
    } else {
      SDL_Log("render: cannot read mask \"%s\": %s", assetPath.c_str(), IMG_GetError());
    }
    if (c) SDL_FreeSurface(c);
    if (s) SDL_FreeSurface(s);
    opaque_.emplace(assetPath, b);
    return b;
  }

  void draw(const Group& root) override {
    lastRoot_ = root.weak_from_this();
    drawScene(root);
    if (win_)
      SDL_RenderPresent(r_);
    else
      SDL_RenderFlush(r_);
  }

  bool savePng(const std::string& path) override {
    // A window's back buffer is undefined after presenting: draw the last frame again first.
    if (win_)
      if (auto root = lastRoot_.lock()) drawScene(static_cast<const Group&>(*root));
    int w = outputWidth(), h = outputHeight();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return false;
    bool ok = SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0 &&
              IMG_SavePNG(s, path.c_str()) == 0;
    if (!ok) SDL_Log("render: cannot save \"%s\": %s", path.c_str(), SDL_GetError());
    SDL_FreeSurface(s);
    return ok;
  }

  SDL_Renderer* sdl() override { return r_; }

  int lastDrawCalls() const override { return lastDrawCalls_; }

  int outputWidth() const override {
    if (target_) return targetW_;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r_, &w, &h);
    return w;
  }
  int outputHeight() const override {
    if (target_) return targetH_;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r_, &w, &h);
    return h;
  }

  bool resizeOutput(int width, int height) override {
    if (win_ || width < 1 || height < 1) return false;
    // The software renderer keeps its surface; a target texture of the new size takes the frames,
    // so every texture made so far stays valid.
    SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!t || SDL_SetRenderTarget(r_, t) != 0) {
      SDL_Log("render: cannot resize the output to %dx%d: %s", width, height, SDL_GetError());
      if (t) SDL_DestroyTexture(t);
      SDL_SetRenderTarget(r_, target_);
      return false;
    }
    if (target_) SDL_DestroyTexture(target_);
    target_ = t;
    targetW_ = width;
    targetH_ = height;
    return true;
  }

 private:
  static std::string fullPath(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    return hasApp() ? app().assetPath(p) : p;
  }

  void makeCircleTexture() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kCircleTexSize, kCircleTexSize, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    double r = kCircleTexSize / 2.0, rr = r - 1;
    SDL_LockSurface(s);
    for (int y = 0; y < kCircleTexSize; ++y) {
      Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
      for (int x = 0; x < kCircleTexSize; ++x) {
        double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
        Uint32 a = channel(std::clamp(rr - d + 0.5, 0.0, 1.0));  // one pixel of soft edge
        row[x] = (a << 24) | 0xFFFFFFu;
      }
    }
    SDL_UnlockSurface(s);
    circle_ = SDL_CreateTextureFromSurface(r_, s);
    SDL_FreeSurface(s);
    if (circle_) {
      SDL_SetTextureBlendMode(circle_, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(circle_, SDL_ScaleModeLinear);
    }
  }

  void drawScene(const Group& root) {
    drawCalls_ = 0;
    SDL_RenderSetClipRect(r_, nullptr);
    clipOn_ = false;
    SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
    SDL_RenderClear(r_);
    int ow = outputWidth(), oh = outputHeight();
    double scale = std::min(ow / cw_, oh / ch_);
    Matrix base;
    base.a = base.d = scale;
    base.tx = (ow - cw_ * scale) / 2;
    base.ty = (oh - ch_ * scale) / 2;
    drawObject(root, base, 1.0, false);
    flush();
    SDL_RenderSetClipRect(r_, nullptr);
    lastDrawCalls_ = drawCalls_;
  }

  void drawObject(const DisplayObject& o, const Matrix& parentM, double parentAlpha, bool parentAdd) {
    if (!o.isVisible) return;
    double a = parentAlpha * std::clamp(o.alpha, 0.0, 1.0);
    if (a <= 0) return;
    Matrix m = mul(parentM, o.localMatrix());
    bool add = parentAdd || o.blendMode == BlendMode::Add;
    SDL_BlendMode blend = add ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;

    if (auto* g = dynamic_cast<const Group*>(&o)) {
      drawGroup(*g, m, a, add);
    } else if (auto* img = dynamic_cast<const Image*>(&o)) {
      const auto& t = img->texture();
      if (!t || !t->sdl()) return;
      if (img->sheet()) {
        int f = img->frameNumber();
        if (f < 1 || f > img->sheet()->frameCount()) return;
        texturedBox(*img, m, *t, img->sheet()->frame(f), a, blend);
      } else {
        texturedBox(*img, m, *t, {0, 0, t->width(), t->height()}, a, blend);
      }
    } else if (auto* sp = dynamic_cast<const Sprite*>(&o)) {
      const auto& sheet = sp->sheet();
      auto t = sheet ? sheet->texture() : nullptr;
      int f = sp->sheetFrame();
      if (!t || !t->sdl() || f < 1 || f > sheet->frameCount()) return;
      texturedBox(*sp, m, *t, sheet->frame(f), a, blend);
    } else if (auto* c = dynamic_cast<const Circle*>(&o)) {
      drawCircle(*c, m, a, blend);
    } else if (auto* l = dynamic_cast<const Line*>(&o)) {
      drawLine(*l, m, a, blend);
    } else {
      drawBox(o, m, a, blend);  // rectangles and any other plain box
    }
  }

  void drawGroup(const Group& g, const Matrix& m, double a, bool add) {
    Bounds local;
    if (!g.clipRectLocal(local)) {
      for (const auto& c : g.children()) drawObject(*c, m, a, add);
      return;
    }
    Bounds px = detail::boxOf(m, local.xMin, local.yMin, local.xMax, local.yMax);
    SDL_Rect clip{int(std::floor(px.xMin + 0.5)), int(std::floor(px.yMin + 0.5)), 0, 0};
    clip.w = int(std::floor(px.xMax + 0.5)) - clip.x;
    clip.h = int(std::floor(px.yMax + 0.5)) - clip.y;
    SDL_Rect saved = clip_;
    bool savedOn = clipOn_;
    if (clipOn_) {
      SDL_Rect both;
      if (!SDL_IntersectRect(&clip, &clip_, &both)) return;
      clip = both;
    }
    if (clip.w <= 0 || clip.h <= 0) return;  // SDL reads an empty rectangle as "no clipping"
    flush();
    clip_ = clip;
    clipOn_ = true;
    SDL_RenderSetClipRect(r_, &clip_);
    for (const auto& c : g.children()) drawObject(*c, m, a, add);
    flush();
    clip_ = saved;
    clipOn_ = savedOn;
    SDL_RenderSetClipRect(r_, clipOn_ ? &clip_ : nullptr);
  }

  void texturedBox(const DisplayObject& o, const Matrix& m, const Texture& t, const ImageSheet::Frame& f,
                   double a, SDL_BlendMode blend) {
    Point off = o.originOffset();
    double w = o.width(), h = o.height();
    float tw = float(t.width()), th = float(t.height());
    quad(t.sdl(), blend, m, off.x, off.y, off.x + w, off.y + h, f.x / tw, f.y / th, (f.x + f.width) / tw,
         (f.y + f.height) / th, colorOf(o.fill, a));
  }

  void drawBox(const DisplayObject& o, const Matrix& m, double a, SDL_BlendMode blend) {
    Point off = o.originOffset();
    double x0 = off.x, y0 = off.y, x1 = off.x + o.width(), y1 = off.y + o.height();
    if (o.fill.a > 0) quad(nullptr, blend, m, x0, y0, x1, y1, 0, 0, 0, 0, colorOf(o.fill, a));
    double sw = o.strokeWidth;
    if (sw > 0 && o.stroke.a > 0) {
      // The outline straddles the edge: half inside, half outside.
      SDL_Color c = colorOf(o.stroke, a);
      double h = sw / 2;
      double ox0 = x0 - h, oy0 = y0 - h, ox1 = x1 + h, oy1 = y1 + h;
      double ix0 = x0 + h, iy0 = y0 + h, ix1 = x1 - h, iy1 = y1 - h;
      if (ix0 >= ix1 || iy0 >= iy1) {
        quad(nullptr, blend, m, ox0, oy0, ox1, oy1, 0, 0, 0, 0, c);
        return;
      }
      quad(nullptr, blend, m, ox0, oy0, ox1, iy0, 0, 0, 0, 0, c);
      quad(nullptr, blend, m, ox0, iy1, ox1, oy1, 0, 0, 0, 0, c);
      quad(nullptr, blend, m, ox0, iy0, ix0, iy1, 0, 0, 0, 0, c);
      quad(nullptr, blend, m, ix1, iy0, ox1, iy1, 0, 0, 0, 0, c);
    }
  }

  void drawCircle(const Circle& c, const Matrix& m, double a, SDL_BlendMode blend) {
    Point off = c.originOffset();
    double r = c.radius(), cx = off.x + r, cy = off.y + r;
    if (r <= 0) return;
    if (c.fill.a > 0 && circle_)
      quad(circle_, blend, m, cx - r, cy - r, cx + r, cy + r, 0, 0, 1, 1, colorOf(c.fill, a));
    double sw = c.strokeWidth;
    if (sw <= 0 || c.stroke.a <= 0) return;
    // Stroke: a ring of quads, finer for larger circles on screen.
    double pxR = (r + sw / 2) * std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    int n = std::clamp(int(pxR * 0.8) + 12, 16, 180);
    double rin = std::max(0.0, r - sw / 2), rout = r + sw / 2;
    flushIfOther(nullptr, blend);
    SDL_Color col = colorOf(c.stroke, a);
    int base = int(verts_.size());
    for (int i = 0; i < n; ++i) {
      double t = 2 * M_PI * i / n, cs = std::cos(t), sn = std::sin(t);
      vertex(m, cx + rin * cs, cy + rin * sn, 0, 0, col);
      vertex(m, cx + rout * cs, cy + rout * sn, 0, 0, col);
    }
    for (int i = 0; i < n; ++i) {
      int j = (i + 1) % n;
      int i0 = base + 2 * i, i1 = i0 + 1, j0 = base + 2 * j, j1 = j0 + 1;
      idx_.insert(idx_.end(), {i0, i1, j1, i0, j1, j0});
    }
  }

  void drawLine(const Line& l, const Matrix& m, double a, SDL_BlendMode blend) {
    double sw = l.strokeWidth;
    if (sw <= 0 || l.stroke.a <= 0) return;
    double dx = l.x2(), dy = l.y2(), len = std::hypot(dx, dy);
    if (len <= 0) return;
    double nx = -dy / len * sw / 2, ny = dx / len * sw / 2;
    flushIfOther(nullptr, blend);
    SDL_Color c = colorOf(l.stroke, a);
    int base = int(verts_.size());
    vertex(m, nx, ny, 0, 0, c);
    vertex(m, dx + nx, dy + ny, 0, 0, c);
    vertex(m, dx - nx, dy - ny, 0, 0, c);
    vertex(m, -nx, -ny, 0, 0, c);
    idx_.insert(idx_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }

  void vertex(const Matrix& m, double x, double y, float u, float v, SDL_Color c) {
    Point p = m.apply(x, y);
    verts_.push_back({{float(p.x), float(p.y)}, c, {u, v}});
  }

  void quad(SDL_Texture* tex, SDL_BlendMode blend, const Matrix& m, double x0, double y0, double x1, double y1,
            float u0, float v0, float u1, float v1, SDL_Color c) {
    flushIfOther(tex, blend);
    int base = int(verts_.size());
    vertex(m, x0, y0, u0, v0, c);
    vertex(m, x1, y0, u1, v0, c);
    vertex(m, x1, y1, u1, v1, c);
    vertex(m, x0, y1, u0, v1, c);
    idx_.insert(idx_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }

  void flushIfOther(SDL_Texture* tex, SDL_BlendMode blend) {
    if (!idx_.empty() && (tex != batchTex_ || blend != batchBlend_)) flush();
    batchTex_ = tex;
    batchBlend_ = blend;
  }

  void flush() {
    if (idx_.empty()) return;
    if (batchTex_)
      SDL_SetTextureBlendMode(batchTex_, batchBlend_);
    else
      SDL_SetRenderDrawBlendMode(r_, batchBlend_);
    SDL_RenderGeometry(r_, batchTex_, verts_.data(), int(verts_.size()), idx_.data(), int(idx_.size()));
    ++drawCalls_;
    verts_.clear();
    idx_.clear();
  }

  SDL_Window* win_ = nullptr;
  SDL_Surface* surf_ = nullptr;
  SDL_Renderer* r_ = nullptr;
  double cw_, ch_;
  std::unordered_map<std::string, std::shared_ptr<Texture>> cache_;
  std::unordered_map<std::string, Bounds> opaque_;
  SDL_Texture* circle_ = nullptr;
  std::vector<SDL_Vertex> verts_;
  std::vector<int> idx_;
  SDL_Texture* batchTex_ = nullptr;
  SDL_BlendMode batchBlend_ = SDL_BLENDMODE_BLEND;
  SDL_Rect clip_{0, 0, 0, 0};
  bool clipOn_ = false;
  std::weak_ptr<const DisplayObject> lastRoot_;
  int drawCalls_ = 0, lastDrawCalls_ = 0;
  SDL_Texture* target_ = nullptr;  // offscreen output after a resize
  int targetW_ = 0, targetH_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> createSdlRenderer(SDL_Window* window, int width, int height, double contentW,
                                            double contentH) {
  return std::make_unique<SdlRenderer>(window, width, height, contentW, contentH);
}

}  // namespace stage
