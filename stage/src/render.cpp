// SDL renderer of the display tree. Every object becomes triangles for SDL_RenderGeometry with its
// full transform; consecutive triangles with the same texture and blend mode go out in one call.
// Textures are decoded once per asset path and shared by every image and sheet of that file (a
// texture of its own that no image has used for a few seconds is given back). A PNG is decoded on
// a worker thread: its size is read from its header and its place taken at once, its pixels
// uploaded when the main thread next asks for an image, steps or draws. Images up to
// kAtlasMaxSide a side go onto atlas pages as they load (larger PNGs onto a page with room for
// them; under the GL renderer a frame picture's pieces round its transparent or even middle,
// decoded packed so that the middle never takes memory; else a texture of their own), the first page also holding the
// disc that circles are drawn with and whose opaque middle is the white spot every flat shape samples, so most of a
// frame shares one texture. The content area is scaled uniformly into the output and centred; the strips beside it are
// part of the picture, so nothing is clipped to the content area.
#include <SDL.h>
#include <SDL_image.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "atlas.h"
#include "flat_triangles.h"
#include "frame_pieces.h"
#include "gl_indexed_draw.h"
#include "image_decoder.h"
#include "display_internal.h"
#include "sdl_backend.h"
#include "stage/app.h"
#include "stage/render.h"

namespace stage {

namespace {

// The first page is large enough for every small picture the game draws up to and in play (5.0 M
// pixels with their borders, on a page of 8.4 M), so nearly all of a frame shares one texture; what
// does not fit goes onto smaller pages, so little page area stays empty. A renderer that cannot
// make textures this large gets its largest. Every side is a power of two: texel coordinates are
// then exact fractions, so a renderer picks the same texel on every CPU (a 1536-high page made the
// software renderer's arm64 build sample a neighbouring texel at the edges of packed images).
constexpr int kFirstPageW = 4096, kFirstPageH = 2048, kLaterPageSize = 1024;
constexpr int kAtlasMaxSide = 1024;
constexpr int kPad = 1;  // border copied from the image's edge around each packed image
// Decoded pixels waiting for the main thread to upload them, at most (a larger image goes alone).
constexpr size_t kDecodedBytesInFlight = size_t(8) << 20;
// A texture of its own that no image has used for this many steps (half a second) is given back;
// the textures are looked over four times a second. Long enough for a screen rebuilt in place to
// find its pictures still there, short enough that the screen left (the menu's frame, 6 MiB) is
// gone before anything happens in the next.
constexpr long kReleaseAfterSteps = 30, kSweepSteps = 15;
// The largest pieces a frame picture is cut into, tried in turn until all of them fit on a page:
// each piece is one more quad every frame the picture is drawn, so the fewest that fit. Smaller
// pieces fit into the gaps along the top of a page that is nearly full, where the frame's bands
// whole (as tall or as wide as the picture) would not: with the menu's frame on the first page,
// play's frame fits there only in pieces at most 96 rows tall and 400 wide (30 of them).
constexpr struct { int rows, columns; } kPieceSizes[] = {{128, 4096}, {128, 512}, {96, 400}, {64, 256}, {32, 128}};

// Where one decoded image lives: a texture of its own, or a place on an atlas page.
struct TextureEntry {
  std::string path;
  SDL_Texture* own = nullptr;
  int page = -1;
  int x = 0, y = 0;       // the image's top-left corner on its page
  bool alive = true;      // false once the renderer is gone
  bool opaque = false;    // a texture of its own from an image without alpha (the background photo)
  long unusedSince = -1;  // the step from which no image has used it (-1: in use)
  // The bands round a fully transparent middle (image pixels), drawn instead of the whole picture
  // under a GPU-style rasteriser; none when the picture has no such middle. Found once, when the
  // pixels arrive, not every frame.
  std::vector<SDL_Rect> middleBands;
  // A large picture under the GL renderer: its pieces (a frame's round its middle, else strips of
  // the whole), on page piecesPage (its rectangle in the image, and where its pixels begin on the
  // page). A frame's even middle samples the single pixel at (x, y) all over src; a middle whose
  // rows are each one colour, the column of pixels from (x, y) down, stretched across src.
  struct Piece {
    enum class From { Itself, OnePixel, OneColumn };
    SDL_Rect src;
    int x, y;
    From from = From::Itself;
  };
  std::vector<Piece> pieces;
  int piecesPage = -1;
};

class SdlTexture final : public Texture {
 public:
  SdlTexture(int w, int h, std::shared_ptr<TextureEntry> e) : Texture(w, h), entry(std::move(e)) {}
  bool live() const override { return entry->alive; }
  std::shared_ptr<TextureEntry> entry;
};

struct AtlasPage {
  SDL_Texture* tex = nullptr;
  int w = 0, h = 0;
  detail::SkylinePacker packer{0, 0};
};

using detail::mul;

enum class Filter { Shared, Linear, Nearest };
using Matrix = DisplayObject::Matrix;

constexpr int kCircleTexSize = 256;
constexpr double kRingTolerancePx = 0.125;  // how far a ring's polygon may lie inside the circle
constexpr int kRingMinSegments = 8;
constexpr double kUntexturedFlatArea = 256 * 256;  // output pixels: see flatQuad

// 0..1 to 0..255, to the nearest level (halves up); below 0 or not a number is 0.
Uint8 channel(double v) { return static_cast<Uint8>((v > 0 ? std::min(v, 1.0) : 0.0) * 255 + 0.5); }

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
      // The 2D drawing never tests depth: a context without a depth buffer saves its memory, and lets
      // a software rasteriser (llvmpipe) drop what an opaque draw covers and take its faster paths.
      SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
      // Presents wait for the display's refresh where the driver can; the loop caps the frame rate
      // itself where it cannot (the software renderer, Xvfb).
      r_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      if (!r_) {
        SDL_Log("render: no accelerated renderer (%s); using the software one", SDL_GetError());
        r_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
      }
      if (!r_) r_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    } else {
      surf_ = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32, SDL_PIXELFORMAT_ARGB8888);
      if (!surf_) throw std::runtime_error(std::string("render: offscreen surface: ") + SDL_GetError());
      r_ = SDL_CreateSoftwareRenderer(surf_);
    }
    if (!r_) {
      std::string err = SDL_GetError();
      if (surf_) SDL_FreeSurface(surf_);
      throw std::runtime_error("render: no SDL renderer: " + err);
    }
#ifdef __GLIBC__
    // Buffers of a megabyte or more (decoded pictures, the GL driver's textures) are mapped for
    // themselves, so that freeing one gives its memory back instead of leaving a hole in the heap.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    SDL_RendererInfo info;
    software_ = SDL_GetRendererInfo(r_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    verts_.reserve(4096);
    idx_.reserve(6144);
    warmPending_ = win_ && !software_;
    if (win_ && !software_) glDraw_ = detail::GlIndexedDraw::forRenderer(r_);
  }

  ~SdlRenderer() override {
    decoder_.reset();  // its workers stop before the textures they would fill go
    for (auto& kv : cache_) {
      if (!kv.second) continue;
      // Images may outlive the renderer: their textures are released, not freed twice.
      TextureEntry& e = *kv.second->entry;
      if (e.own) SDL_DestroyTexture(e.own);
      e.own = nullptr;
      e.alive = false;
    }
    for (auto& p : pages_) SDL_DestroyTexture(p.tex);
    if (circle_) SDL_DestroyTexture(circle_);
    if (target_) SDL_DestroyTexture(target_);
    SDL_DestroyRenderer(r_);
    if (surf_) SDL_FreeSurface(surf_);
  }

  std::shared_ptr<Texture> texture(const std::string& assetPath) override {
    auto it = cache_.find(assetPath);
    if (it != cache_.end()) return it->second;
    uploadDecoded(false);
    std::string file = fullPath(assetPath);
    int w = 0, h = 0;
    // A PNG gets its place now and its pixels from a worker thread; anything else is decoded here.
    auto t = detail::pngSize(file, w, h) ? textureDecodedLater(assetPath, file, w, h) : textureNow(assetPath, file);
    cache_.emplace(assetPath, t);  // failures too: the disk is asked once
    return t;
  }

  Bounds opaqueRect(const std::string& assetPath) override { return maskInfo(assetPath).opaque; }

  bool imageSize(const std::string& assetPath, int& w, int& h) override {
    const MaskInfo& m = maskInfo(assetPath);
    w = m.w;
    h = m.h;
    return m.loaded;
  }

  void draw(const Group& root) override {
    lastRoot_ = root.weak_from_this();
    uploadDecoded(true);  // every image asked for so far is drawn whole
    if (warmPending_) {
      warmPending_ = false;
      warmPlainShapes();
    }
    drawScene(root);
    if (win_) SDL_RenderPresent(r_);
    else SDL_RenderFlush(r_);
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

  void pollDecoded() override {
    uploadDecoded(false);
    if (++steps_ % kSweepSteps == 0) releaseUnused();
  }

  int lastDrawCalls() const override { return lastDrawCalls_; }

  void setBatching(bool on) override { batching_ = on; }

  SDL_Renderer* handle() { return r_; }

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
  // Images whose pixels a worker is decoding: the entry and the rectangle of its texture to fill.
  struct PendingUpload {
    std::shared_ptr<TextureEntry> entry;
    SDL_Rect rect;
    bool placeLater = false;  // no place taken yet: pieces on a page, or a texture of its own
  };

  struct MaskInfo {
    Bounds opaque;
    int w = 0, h = 0;
    bool loaded = false;
  };

  // An image read for its size and opaque rectangle only (cached; the pixels are not kept).
  const MaskInfo& maskInfo(const std::string& assetPath) {
    auto it = opaque_.find(assetPath);
    if (it != opaque_.end()) return it->second;
    // The box of the pixels at least half opaque, over rows of ARGB8888.
    struct OpaqueBox final : detail::PngRowSink {
      int w = 0, x0 = 0, y0 = 0, x1 = -1, y1 = -1;
      bool start(int width, int height) override {
        w = width, x0 = width, y0 = height;
        return true;
      }
      void row(int y, const Uint32* px) override {
        for (int x = 0; x < w; ++x)
          if ((px[x] >> 24) >= 128) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
          }
      }
    } box;
    auto found = [&](int w, int h) -> const MaskInfo& {
      MaskInfo info;
      info.loaded = true;
      info.w = w;
      info.h = h;
      if (box.x1 >= 0) info.opaque = {double(box.x0), double(box.y0), double(box.x1 + 1), double(box.y1 + 1)};
      return opaque_.emplace(assetPath, info).first->second;
    };
    std::string file = fullPath(assetPath), error;
    int w = 0, h = 0;
    if (detail::pngSize(file, w, h)) {
      // Read a row at a time: a mask is as large as the play field, and only its box is wanted.
      if (detail::readPngRows(file, box, error)) return found(w, h);
      SDL_Log("render: cannot read mask \"%s\": %s", assetPath.c_str(), error.c_str());
      return opaque_.emplace(assetPath, MaskInfo{}).first->second;
    }
    SDL_Surface* s = IMG_Load(file.c_str());
    SDL_Surface* c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (s) SDL_FreeSurface(s);
    if (!c) {
      SDL_Log("render: cannot read mask \"%s\": %s", assetPath.c_str(), IMG_GetError());
      return opaque_.emplace(assetPath, MaskInfo{}).first->second;
    }
    SDL_LockSurface(c);
    box.start(c->w, c->h);
    for (int y = 0; y < c->h; ++y)
      box.row(y, reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(c->pixels) + y * c->pitch));
    SDL_UnlockSurface(c);
    const MaskInfo& info = found(c->w, c->h);
    SDL_FreeSurface(c);
    return info;
  }

  // What a quad samples: a texture and the pixel rectangle of the image in it.
  struct Source {
    SDL_Texture* tex = nullptr;
    double x = 0, y = 0, texW = 1, texH = 1;
    bool opaque = false;  // every pixel of it opaque
  };

  static std::string fullPath(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    return hasApp() ? app().assetPath(p) : p;
  }

  SDL_Texture* ownTexture(SDL_Surface* s, const std::string& assetPath) {
    return readied(SDL_CreateTextureFromSurface(r_, s), assetPath);
  }

  // A texture of its own just made, blended and smoothly scaled; null (and said in the log) when
  // it could not be made.
  static SDL_Texture* readied(SDL_Texture* tex, const std::string& assetPath) {
    if (!tex) {
      SDL_Log("render: cannot make a texture of \"%s\": %s", assetPath.c_str(), SDL_GetError());
      return nullptr;
    }
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    return tex;
  }

  std::shared_ptr<SdlTexture> textureNow(const std::string& assetPath, const std::string& file) {
    SDL_Surface* s = IMG_Load(file.c_str());
    if (!s) {
      SDL_Log("render: cannot load \"%s\": %s", assetPath.c_str(), IMG_GetError());
      return nullptr;
    }
    std::shared_ptr<SdlTexture> t;
    auto e = std::make_shared<TextureEntry>();
    e->path = assetPath;
    bool placed = batching_ && s->w <= kAtlasMaxSide && s->h <= kAtlasMaxSide && pack(*e, s);
    if (!placed) e->own = ownTexture(s, assetPath);
    e->opaque = !SDL_ISPIXELFORMAT_ALPHA(s->format->format) && !SDL_HasColorKey(s);
    if (placed || e->own) t = std::make_shared<SdlTexture>(s->w, s->h, e);
    SDL_FreeSurface(s);  // the pixels live on in the texture (the GPU's, or the software renderer's)
    return t;
  }

  // A w x h image whose place (on a page, or a texture of its own) is taken now and whose pixels
  // a worker decodes; they are uploaded as the main thread next asks for an image or draws.
  std::shared_ptr<SdlTexture> textureDecodedLater(const std::string& assetPath, const std::string& file, int w, int h) {
    auto e = std::make_shared<TextureEntry>();
    e->path = assetPath;
    PendingUpload up{e, {0, 0, w, h}};
    int pad = 0;
    // A picture larger than kAtlasMaxSide a side goes onto a page only where one has room for it;
    // under GL, one wider than that (a frame or a pane, whose middle may be drawn from a few of its
    // pixels) only once its pixels are known.
    bool small = w <= kAtlasMaxSide && h <= kAtlasMaxSide;
    bool fromPixels = batching_ && !software_ && w > kAtlasMaxSide;
    if (batching_ && !fromPixels && reserve(*e, w + 2 * kPad, h + 2 * kPad, up.rect, small)) {
      pad = kPad;
    } else if (batching_ && !software_) {
      // Placed once its pixels are known: a frame's pieces may go onto a page then.
      up.placeLater = true;
    } else if (!(e->own = blankTexture(w, h, assetPath))) {
      return nullptr;
    }
    if (!decoder_) decoder_ = std::make_unique<detail::ImageDecoder>(decodeThreads(), kDecodedBytesInFlight);
    pending_.emplace(nextDecode_, up);
    // Placed later, it is decoded packed: a frame's middle never takes its memory.
    decoder_->submit(nextDecode_++, file, w, h, pad, up.placeLater);
    return std::make_shared<SdlTexture>(w, h, e);
  }

  // Whether an image still holds the texture of entry e (the cache's own reference aside).
  bool stillWanted(const TextureEntry& e) const {
    auto it = cache_.find(e.path);
    return it == cache_.end() || !it->second || it->second->entry.get() != &e || it->second.use_count() > 1;
  }

  SDL_Texture* blankTexture(int w, int h, const std::string& assetPath) {
    return readied(SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h), assetPath);
  }

  // Puts the pieces of a decoded large picture (each with a border of its neighbours) onto the
  // first page with room for all of them; false when no page has room (no new page is opened for
  // them). A frame round a transparent middle is kept as the pieces round it; round an even middle
  // (all one pixel), the same and that pixel alone, which the rest of the middle is drawn from;
  // round a middle whose rows are each one colour, the same and one column of it. A picture with
  // none of these that is no wider than the page (the play frame's sides, too tall for the page's
  // gaps whole) is kept whole in strips: no texture of its own, and none of its own draw calls
  // between the page's.
  bool placePieces(TextureEntry& e, const detail::ImageDecoder::Decoded& d) {
    using From = TextureEntry::Piece::From;
    const detail::PackedPixels& px = d.packed;
    const From from = d.clearMiddle.w > 0 ? From::Itself : d.evenMiddle.w > 0 ? From::OnePixel : From::OneColumn;
    const SDL_Rect& middle = from == From::Itself     ? d.clearMiddle
                             : from == From::OnePixel ? d.evenMiddle
                                                      : d.evenRowsMiddle;
    const bool strips = middle.w == 0;
    for (size_t p = 0; p < pages_.size(); ++p) {
      if (strips && px.width() + 2 * kPad > pages_[p].w) continue;
      for (const auto& size : kPieceSizes) {
        std::vector<SDL_Rect> rects =
            strips ? detail::stripPieces(px.width(), px.height(), size.rows)
                   : detail::framePieces(px.width(), px.height(), middle, size.rows, size.columns);
        if (rects.empty()) return false;
        if (!strips && from == From::OnePixel)
          rects.push_back({middle.x + middle.w / 2, middle.y + middle.h / 2, 1, 1});
        if (!strips && from == From::OneColumn)
          rects.push_back({middle.x + middle.w / 2, middle.y + 1, 1, middle.h - 2});
        detail::SkylinePacker trial = pages_[p].packer;  // all of them or none
        std::vector<TextureEntry::Piece> placed;
        for (const SDL_Rect& r : rects) {
          auto spot = trial.place(r.w + 2 * kPad, r.h + 2 * kPad);
          if (!spot) break;
          placed.push_back({r, spot->x + kPad, spot->y + kPad});
        }
        if (placed.size() != rects.size()) continue;
        pages_[p].packer = trial;
        std::vector<Uint32> pixels;
        for (const auto& piece : placed) {
          detail::copyWithBorder(px, piece.src, kPad, pixels);
          SDL_Rect at{piece.x - kPad, piece.y - kPad, piece.src.w + 2 * kPad, piece.src.h + 2 * kPad};
          SDL_UpdateTexture(pages_[p].tex, &at, pixels.data(), at.w * 4);
        }
        // The pixel or column stands for what the bands leave of the middle (they reach a pixel
        // into it).
        if (!strips && from != From::Itself)
          placed.back().src = {middle.x + 1, middle.y + 1, middle.w - 2, middle.h - 2}, placed.back().from = from;
        e.pieces = std::move(placed);
        e.piecesPage = static_cast<int>(p);
        return true;
      }
    }
    return false;
  }

  // Fills a texture of its own from packed pixels: at once when they lie whole, else a band of
  // rows at a time, so that no whole copy is made.
  void uploadPacked(SDL_Texture* tex, const detail::PackedPixels& px) {
    const int w = px.width(), h = px.height();
    if (px.whole()) {
      SDL_UpdateTexture(tex, nullptr, px.pixels(), w * 4);
      return;
    }
    constexpr int kRows = 64;
    std::vector<Uint32> band(size_t(w) * kRows);
    for (int y0 = 0; y0 < h; y0 += kRows) {
      int n = std::min(kRows, h - y0);
      for (int y = 0; y < n; ++y) px.copyRow(y0 + y, 0, w, band.data() + size_t(y) * w);
      SDL_Rect r{0, y0, w, n};
      SDL_UpdateTexture(tex, &r, band.data(), w * 4);
    }
  }

  // A large picture decoded packed, whose place is chosen now: its pieces on a page with room,
  // else a texture of its own. One that failed to decode stays transparent, and says so in the log.
  void placeDecoded(const PendingUpload& up, detail::ImageDecoder::Decoded& d) {
    TextureEntry& e = *up.entry;
    if (!e.alive) return;
    if (!stillWanted(e)) {
      // Every image that asked for it is gone (a screen left before its pictures came): no
      // texture is made for nothing, and asked for again it is decoded again.
      e.alive = false;
      cache_.erase(e.path);
      return;
    }
    detail::PackedPixels& px = d.packed;
    const int w = up.rect.w, h = up.rect.h;
    if (!px.empty() && (px.width() != w || px.height() != h)) {
      d.error = "its size changed while it loaded";
      px = {};
    }
    if (!px.empty() && placePieces(e, d)) return;
    if (!(e.own = blankTexture(w, h, e.path))) {
      e.alive = false;  // drawn as nothing, as an image that cannot load
      if (px.empty()) SDL_Log("render: cannot load \"%s\": %s", e.path.c_str(), d.error.c_str());
      return;
    }
    if (px.empty()) {
      SDL_Log("render: cannot load \"%s\": %s", e.path.c_str(), d.error.c_str());
      std::vector<Uint32> clear(size_t(w) * h, 0);
      SDL_UpdateTexture(e.own, nullptr, clear.data(), w * 4);
      return;
    }
    uploadPacked(e.own, px);
    e.middleBands = detail::framePieces(w, h, d.clearMiddle, h, w);
  }

  // Workers beside the main thread, at most four: on two cores one decodes while the main thread
  // goes on loading.
  static int decodeThreads() { return std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4); }

  // Uploads the pixels the workers have decoded (with `wait`, all that were asked for). An image
  // that fails to decode after its header read well stays transparent, and says so in the log.
  // Gives back the textures of their own that only the cache has held for kReleaseAfterSteps (in
  // play, the loading title and the menu's frames), and the memory the driver freed with them.
  void releaseUnused() {
    bool released = false;
    for (auto it = cache_.begin(); it != cache_.end();) {
      TextureEntry* e = it->second ? it->second->entry.get() : nullptr;
      if (!e || !e->own || e->page >= 0 || it->second.use_count() > 1) {
        if (e) e->unusedSince = -1;
        ++it;
        continue;
      }
      if (e->unusedSince < 0) e->unusedSince = steps_;
      if (steps_ - e->unusedSince < kReleaseAfterSteps) {
        ++it;
        continue;
      }
      SDL_DestroyTexture(e->own);
      e->own = nullptr;
      released = true;
      if (!e->pieces.empty()) {  // its pieces stay on their page; the whole picture was made for a rare use
        e->unusedSince = -1;
        ++it;
        continue;
      }
      e->alive = false;
      it = cache_.erase(it);
    }
#ifdef __GLIBC__
    if (released) malloc_trim(0);
#endif
  }

  void uploadDecoded(bool wait) {
    while (decoder_ && !pending_.empty()) {
      auto decoded = decoder_->collect(wait);
      if (decoded.empty()) break;  // nothing more is coming
      for (auto& d : decoded) {
        auto it = pending_.find(d.id);
        if (it == pending_.end()) continue;
        PendingUpload up = it->second;
        pending_.erase(it);
        if (up.placeLater) {
          toPlace_.emplace(d.id, DecodedToPlace{std::move(up), std::move(d)});
          continue;
        }
        TextureEntry& e = *up.entry;
        SDL_Texture* tex = e.page >= 0 ? pages_[e.page].tex : e.own;
        if (!d.pixels.empty() && (d.pixels.width() != up.rect.w || d.pixels.height() != up.rect.h)) {
          d.error = "its size changed while it loaded";
          d.pixels = {};
        }
        if (d.pixels.empty()) {
          SDL_Log("render: cannot load \"%s\": %s", e.path.c_str(), d.error.c_str());
          std::vector<Uint32> clear(size_t(up.rect.w) * up.rect.h, 0);
          if (e.alive && tex) SDL_UpdateTexture(tex, &up.rect, clear.data(), up.rect.w * 4);
          continue;
        }
        if (e.alive && tex) SDL_UpdateTexture(tex, &up.rect, d.pixels.pixels(), d.pixels.pitch());
        // The middle is in image pixels; a picture on a page was uploaded with its border.
        const int pad = e.page >= 0 ? kPad : 0, w = up.rect.w - 2 * pad, h = up.rect.h - 2 * pad;
        e.middleBands = detail::framePieces(w, h, d.clearMiddle, h, w);
      }
      placeInOrder(false);
      if (!wait) break;
    }
    if (wait) placeInOrder(true);  // every picture asked for is placed, whatever the workers say
  }

  // Large pictures whose place is chosen from their pixels are placed in the order they were asked
  // for, not in the order their decodes finish: which of them find room on a page then does not
  // depend on the workers' timing (play's frame, asked for before its sides, gets its room first).
  // With `all`, those decoded are placed without waiting for earlier ones.
  void placeInOrder(bool all) {
    while (!toPlace_.empty()) {
      auto first = toPlace_.begin();
      if (!all)
        for (const auto& [id, up] : pending_)
          if (up.placeLater && id < first->first) return;  // an earlier one is still being decoded
      placeDecoded(first->second.upload, first->second.decoded);
      toPlace_.erase(first);
    }
  }

  // A page's size on this renderer: as asked, or its largest texture where that is smaller.
  SDL_Point pageSize(int w, int h) const {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r_, &info) == 0) {
      if (info.max_texture_width > 0) w = std::min(w, info.max_texture_width);
      if (info.max_texture_height > 0) h = std::min(h, info.max_texture_height);
    }
    return {w, h};
  }

  SDL_Texture* newPage(int w, int h) {
    SDL_Point size = pageSize(w, h);
    w = size.x, h = size.y;
    SDL_Texture* tex = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!tex) {
      SDL_Log("render: no atlas page (%s); images get textures of their own", SDL_GetError());
      return nullptr;
    }
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    pages_.push_back({tex, w, h, detail::SkylinePacker(w, h)});
    return tex;
  }

  // Puts the pixels of s on a page (with its border) and records where; false when no page can
  // take it (the image then gets a texture of its own).
  bool pack(TextureEntry& e, SDL_Surface* s) {
    SDL_Surface* padded = detail::paddedArgbCopy(s, kPad);
    if (!padded) return false;
    SDL_Rect r;
    bool ok = reserve(e, padded->w, padded->h, r);
    if (ok) {
      SDL_LockSurface(padded);
      ok = SDL_UpdateTexture(pages_[e.page].tex, &r, padded->pixels, padded->pitch) == 0;
      SDL_UnlockSurface(padded);
    }
    SDL_FreeSurface(padded);
    return ok;
  }

  // Takes a place for a padded image of pw x ph pixels on the first page with room (a new page
  // when none has, if mayOpenPage): r is the padded place, e's page and corner are where the image
  // itself lies.
  bool reserve(TextureEntry& e, int pw, int ph, SDL_Rect& r, bool mayOpenPage = true) {
    if (pages_.empty()) shapeDisc();  // the first page starts with the shapes' disc
    auto placeOn = [&](size_t p) {
      auto spot = pages_[p].packer.place(pw, ph);
      if (!spot) return false;
      r = {spot->x, spot->y, pw, ph};
      e.page = static_cast<int>(p);
      e.x = spot->x + kPad;
      e.y = spot->y + kPad;
      return true;
    };
    for (size_t p = 0; p < pages_.size(); ++p)
      if (placeOn(p)) return true;
    if (!mayOpenPage) return false;
    // A new page when none has room, large enough for the image; none where the renderer's largest
    // texture is smaller than the image (the image then gets a texture of its own).
    int side = pw > kLaterPageSize || ph > kLaterPageSize ? kFirstPageH : kLaterPageSize;
    SDL_Point size = pageSize(side, side);
    if (pw > size.x || ph > size.y || !newPage(side, side)) return false;
    return placeOn(pages_.size() - 1);
  }

  // Places a padded image on page p and uploads it; x, y: where the image itself begins there.
  bool putOnPage(size_t p, SDL_Surface* padded, int& x, int& y) {
    auto spot = pages_[p].packer.place(padded->w, padded->h);
    if (!spot) return false;
    SDL_Rect r{spot->x, spot->y, padded->w, padded->h};
    SDL_LockSurface(padded);
    bool ok = SDL_UpdateTexture(pages_[p].tex, &r, padded->pixels, padded->pitch) == 0;
    SDL_UnlockSurface(padded);
    x = spot->x + kPad;
    y = spot->y + kPad;
    return ok;
  }

  // The disc circles are drawn with: one pixel of soft edge, opaque white inside.
  SDL_Surface* discSurface() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kCircleTexSize, kCircleTexSize, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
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
    return s;
  }

  // Batching: the disc on the first page (made on first use). Off: a texture of its own.
  Source shapeDisc() {
    if (!batching_ || discPage_ == -2) {
      if (!circle_) {
        if (SDL_Surface* s = discSurface()) {
          circle_ = ownTexture(s, "circle");
          SDL_FreeSurface(s);
        }
      }
      return {circle_, 0, 0, double(kCircleTexSize), double(kCircleTexSize)};
    }
    if (discPage_ < 0) {
      discPage_ = -2;  // while it is made, and for good if it cannot be
      SDL_Surface* s = discSurface();
      if (s && (pages_.empty() ? newPage(kFirstPageW, kFirstPageH) : pages_[0].tex)) {
        SDL_Surface* padded = detail::paddedArgbCopy(s, kPad);
        if (padded && putOnPage(0, padded, discX_, discY_)) discPage_ = 0;
        if (padded) SDL_FreeSurface(padded);
      }
      if (s) SDL_FreeSurface(s);
      if (discPage_ < 0) return shapeDisc();
    }
    const AtlasPage& page = pages_[discPage_];
    return {page.tex, double(discX_), double(discY_), double(page.w), double(page.h)};
  }

  // Where a texture's pixels are drawn from now; false when it cannot be drawn.
  bool sourceOf(const Texture& t, Source& out) {
    TextureEntry& e = *static_cast<const SdlTexture&>(t).entry;
    if (!e.alive) return false;
    if (batching_ && e.page >= 0) {
      const AtlasPage& page = pages_[e.page];
      out = {page.tex, double(e.x), double(e.y), double(page.w), double(page.h)};
      return true;
    }
    if (!e.own) {  // packed, drawn unbatched: a texture of its own from now on
      if (SDL_Surface* s = IMG_Load(fullPath(e.path).c_str())) {
        e.own = ownTexture(s, e.path);
        SDL_FreeSurface(s);
      }
      if (!e.own) return false;
    }
    out = {e.own, 0, 0, double(t.width()), double(t.height()), e.opaque};
    return true;
  }

  void drawScene(const Group& root) {
    drawCalls_ = 0;
    sizedTex_ = nullptr;
    SDL_RenderSetClipRect(r_, nullptr);
    clipOn_ = false;
    SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
    SDL_RenderClear(r_);
    disc_ = shapeDisc();
    int ow = outputWidth(), oh = outputHeight();
    view_ = {0, 0, double(ow), double(oh)};
    double scale = std::min(ow / cw_, oh / ch_);
    Matrix base;
    base.a = base.d = scale;
    base.tx = (ow - cw_ * scale) / 2;
    base.ty = (oh - ch_ * scale) / 2;
    drawObject(root, base, 1.0, false);
    flush();
    submitHeld();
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

    switch (o.kind()) {
      case DisplayObject::Kind::Group: drawGroup(static_cast<const Group&>(o), m, a, add); break;
      case DisplayObject::Kind::Image: {
        const auto& img = static_cast<const Image&>(o);
        const auto& t = img.texture();
        if (!t) return;
        if (img.sheet()) {
          int f = img.frameNumber();
          if (f < 1 || f > img.sheet()->frameCount()) return;
          texturedBox(img, m, *t, img.sheet()->frame(f), a, blend);
        } else {
          texturedBox(img, m, *t, {0, 0, t->width(), t->height()}, a, blend);
        }
        break;
      }
      case DisplayObject::Kind::Sprite: {
        const auto& sp = static_cast<const Sprite&>(o);
        const auto& sheet = sp.sheet();
        if (!sheet) return;
        const auto& t = sheet->texture();
        int f = sp.sheetFrame();
        if (!t || f < 1 || f > sheet->frameCount()) return;
        texturedBox(sp, m, *t, sheet->frame(f), a, blend);
        break;
      }
      case DisplayObject::Kind::Circle: drawCircle(static_cast<const Circle&>(o), m, a, blend); break;
      case DisplayObject::Kind::Line: drawLine(static_cast<const Line&>(o), m, a, blend); break;
      case DisplayObject::Kind::Box:
        drawBox(o, m, a, blend);  // rectangles and any other plain box
        break;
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
    if (!holding()) SDL_RenderSetClipRect(r_, &clip_);
    Bounds savedView = view_;
    view_ = {double(clip.x), double(clip.y), double(clip.x + clip.w), double(clip.y + clip.h)};
    for (const auto& c : g.children()) drawObject(*c, m, a, add);
    flush();
    view_ = savedView;
    clip_ = saved;
    clipOn_ = savedOn;
    if (!holding()) SDL_RenderSetClipRect(r_, clipOn_ ? &clip_ : nullptr);
  }

  void texturedBox(const DisplayObject& o, const Matrix& m, const Texture& t, const ImageSheet::Frame& f, double a,
                   SDL_BlendMode blend) {
    const TextureEntry& e = *static_cast<const SdlTexture&>(t).entry;
    Point off = o.originOffset();
    double w = o.width(), h = o.height();
    SDL_Color c = colorOf(o.fill, a);
    bool whole = f.x == 0 && f.y == 0 && f.width == t.width() && f.height == t.height();
    double sx = w / f.width, sy = h / f.height;  // local units per image pixel
    // A rectangle r of the whole image, sampled where (tx, ty) lies on a tw x th texture.
    auto part = [&](SDL_Texture* tex, float tw, float th, const SDL_Rect& r, float tx, float ty) {
      quad(tex, blend, m, off.x + r.x * sx, off.y + r.y * sy, off.x + (r.x + r.w) * sx, off.y + (r.y + r.h) * sy,
           tx / tw, ty / th, (tx + r.w) / tw, (ty + r.h) / th, c);
    };
    // A frame kept as its pieces on a page is drawn from them (anything else of it, from a texture
    // of its own made when first needed).
    if (batching_ && whole && e.alive && !e.pieces.empty()) {
      const AtlasPage& page = pages_[e.piecesPage];
      using From = TextureEntry::Piece::From;
      for (const auto& piece : e.pieces) {
        if (piece.from == From::Itself) {
          part(page.tex, page.w, page.h, piece.src, piece.x, piece.y);
          continue;
        }
        const SDL_Rect& r = piece.src;
        float u = (piece.x + 0.5f) / page.w;  // the pixel's or column's centre
        float v0 = (piece.y + 0.5f) / page.h, v1 = v0;
        if (piece.from == From::OneColumn) v0 = float(piece.y) / page.h, v1 = float(piece.y + r.h) / page.h;
        quad(page.tex, blend, m, off.x + r.x * sx, off.y + r.y * sy, off.x + (r.x + r.w) * sx, off.y + (r.y + r.h) * sy,
             u, v0, u, v1, c);
      }
      return;
    }
    Source src;
    if (!sourceOf(t, src)) return;
    float tw = float(src.texW), th = float(src.texH);
    float fx = float(src.x + f.x), fy = float(src.y + f.y);
    // An opaque picture drawn at full opacity covers what is below it: blending would give the same
    // pixels at the cost of reading every one below (in the software renderer, of a blend pass).
    if (batching_ && src.opaque && blend == SDL_BLENDMODE_BLEND && c.a == 255) blend = SDL_BLENDMODE_NONE;
    // A frame's transparent middle is left out under a GPU-style rasteriser, which would otherwise
    // shade and blend every one of its pixels to no effect: the image is drawn as the bands round
    // it. (The software renderer copies axis-aligned quads by whole pixels, which cuts would
    // change, and costs no more for the middle than the bands would.)
    // A texture of its own drawn one texel to one whole pixel is sampled without filtering: see
    // texelsOnPixels (an atlas page keeps its filtering, shared by a frame's other quads).
    // Unbatched (the reference drawing), it is filtered as it was made.
    ownFilter_ = Filter::Shared;
    if (!software_ && (!batching_ || e.page < 0))
      ownFilter_ = batching_ && texelsOnPixels(m, off.x, off.y, off.x + w, off.y + h, f.width, f.height)
                       ? Filter::Nearest
                       : Filter::Linear;
    if (batching_ && !software_ && whole) {
      for (const SDL_Rect& band : e.middleBands) part(src.tex, tw, th, band, fx + band.x, fy + band.y);
      if (!e.middleBands.empty()) {
        ownFilter_ = Filter::Shared;
        return;
      }
    }
    quad(src.tex, blend, m, off.x, off.y, off.x + w, off.y + h, fx / tw, fy / th, (fx + f.width) / tw,
         (fy + f.height) / th, c);
    ownFilter_ = Filter::Shared;
  }

  // Whether an image whose corners (x0, y0) and (x1, y1) in local units show texelsW x texelsH
  // texels lands one texel on one output pixel: not turned, one texel a pixel each way (mirrored
  // or not), corners on whole pixels (within far less than the rasteriser's subpixel step). Every
  // pixel centre then falls on a texel's centre, where linear filtering reads that texel alone:
  // nearest filtering gives the same pixels, and a software rasteriser spends far less on it.
  static bool texelsOnPixels(const Matrix& m, double x0, double y0, double x1, double y1, double texelsW,
                             double texelsH) {
    if (m.b != 0 || m.c != 0) return false;
    Point p = m.apply(x0, y0), q = m.apply(x1, y1);
    constexpr double eps = 1.0 / 1024;
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < eps; };
    return std::fabs(std::fabs(q.x - p.x) - texelsW) < eps && std::fabs(std::fabs(q.y - p.y) - texelsH) < eps &&
           whole(p.x) && whole(p.y) && whole(q.x) && whole(q.y);
  }

  // The filtering of a texture of its own is set as its batch goes out; SDL applies it at once,
  // so what SDL has queued with the old one is drawn first.
  void setFilter(SDL_Texture* tex, Filter f) {
    if (f == Filter::Shared) return;
    SDL_ScaleMode want = f == Filter::Nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear, now;
    if (SDL_GetTextureScaleMode(tex, &now) == 0 && now == want) return;
    SDL_RenderFlush(r_);
    SDL_SetTextureScaleMode(tex, want);
  }

  // A software GL driver (llvmpipe) compiles a shader for each way of drawing the first time it is
  // used, several milliseconds on the frame that does. Large flat shapes are the only untextured
  // ones (the fall effect's flash): a transparent pixel of each blending drawn before the first
  // frame takes that from the first frame showing one. Not while the window is made: drawing
  // makes the driver set up its per-frame memory (about 10 MB), which would then stand beside
  // everything the loading holds at once (decoded pictures and their copies).
  void warmPlainShapes() {
    SDL_Vertex v[3] = {{{0, 0}, {0, 0, 0, 0}, {0, 0}}, {{1, 0}, {0, 0, 0, 0}, {0, 0}}, {{0, 1}, {0, 0, 0, 0}, {0, 0}}};
    for (SDL_BlendMode b : {SDL_BLENDMODE_BLEND, SDL_BLENDMODE_ADD}) {
      SDL_SetRenderDrawBlendMode(r_, b);
      SDL_RenderGeometry(r_, nullptr, v, 3, nullptr, 0);
    }
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    SDL_RenderFlush(r_);
  }

  // A flat quad: untextured, or (batching) sampling the opaque white middle of the disc.
  void flatQuad(SDL_BlendMode blend, const Matrix& m, double x0, double y0, double x1, double y1, SDL_Color c) {
    float u = 0, v = 0;
    SDL_Texture* tex = flatTexture(u, v);
    // A large one goes out untextured under a GL rasteriser: the white spot gives the same colour,
    // but a software rasteriser (llvmpipe) fills a textured pixel at about three times the cost of
    // a plain one, more than the batch of its own costs from about 256x256 pixels on.
    if (tex && !software_ && std::fabs((m.a * m.d - m.b * m.c) * (x1 - x0) * (y1 - y0)) >= kUntexturedFlatArea) {
      tex = nullptr;
      u = v = 0;
    }
    quad(tex, blend, m, x0, y0, x1, y1, u, v, u, v, c);
  }

  SDL_Texture* flatTexture(float& u, float& v) const {
    if (!batching_ || disc_.tex == circle_) {
      u = v = 0;
      return nullptr;
    }
    u = float((disc_.x + kCircleTexSize / 2.0) / disc_.texW);
    v = float((disc_.y + kCircleTexSize / 2.0) / disc_.texH);
    return disc_.tex;
  }

  void drawBox(const DisplayObject& o, const Matrix& m, double a, SDL_BlendMode blend) {
    Point off = o.originOffset();
    double x0 = off.x, y0 = off.y, x1 = off.x + o.width(), y1 = off.y + o.height();
    if (o.fill.a > 0) flatQuad(blend, m, x0, y0, x1, y1, colorOf(o.fill, a));
    double sw = o.strokeWidth;
    if (sw > 0 && o.stroke.a > 0) {
      // The outline straddles the edge: half inside, half outside.
      SDL_Color c = colorOf(o.stroke, a);
      double h = sw / 2;
      double ox0 = x0 - h, oy0 = y0 - h, ox1 = x1 + h, oy1 = y1 + h;
      double ix0 = x0 + h, iy0 = y0 + h, ix1 = x1 - h, iy1 = y1 - h;
      if (ix0 >= ix1 || iy0 >= iy1) {
        flatQuad(blend, m, ox0, oy0, ox1, oy1, c);
        return;
      }
      flatQuad(blend, m, ox0, oy0, ox1, iy0, c);
      flatQuad(blend, m, ox0, iy1, ox1, oy1, c);
      flatQuad(blend, m, ox0, iy0, ix0, iy1, c);
      flatQuad(blend, m, ix1, iy0, ox1, iy1, c);
    }
  }

  // Cosine and sine of the n points of a ring (computed once per n).
  const std::vector<std::pair<double, double>>& ringPoints(int n) {
    if (static_cast<int>(rings_.size()) <= n) rings_.resize(n + 1);
    auto& pts = rings_[n];
    if (pts.empty()) {
      pts.reserve(n);
      for (int i = 0; i < n; ++i) {
        double t = 2 * M_PI * i / n;
        pts.emplace_back(std::cos(t), std::sin(t));
      }
    }
    return pts;
  }

  void drawCircle(const Circle& c, const Matrix& m, double a, SDL_BlendMode blend) {
    Point off = c.originOffset();
    double r = c.radius(), cx = off.x + r, cy = off.y + r;
    if (r <= 0) return;
    if (c.fill.a > 0 && disc_.tex) {
      float u0 = float(disc_.x / disc_.texW), v0 = float(disc_.y / disc_.texH);
      float u1 = float((disc_.x + kCircleTexSize) / disc_.texW), v1 = float((disc_.y + kCircleTexSize) / disc_.texH);
      quad(disc_.tex, blend, m, cx - r, cy - r, cx + r, cy + r, u0, v0, u1, v1, colorOf(c.fill, a));
    }
    double sw = c.strokeWidth;
    if (sw <= 0 || c.stroke.a <= 0) return;
    // Stroke: a ring of quads, finer for larger circles on screen. Below six pixels, as many as
    // keep the polygon within an eighth of a pixel of the circle (16 at six pixels, 8 for a ring
    // of a pixel or less), so tiny rings do not cost the rasteriser sixteen quads each.
    double pxR = (r + sw / 2) * std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    int n = std::clamp(int(pxR * 0.8) + 12, 16, 180);
    if (pxR < 6)
      n = pxR <= kRingTolerancePx
              ? kRingMinSegments
              : std::clamp(int(std::ceil(M_PI / std::acos(1 - kRingTolerancePx / pxR))), kRingMinSegments, 16);
    double rin = std::max(0.0, r - sw / 2), rout = r + sw / 2;
    // A ring wholly outside the visible area is left out: its box is the centre's place plus the
    // outer radius stretched by the longer of the transform's axes.
    Point centre = m.apply(cx, cy);
    double reach = rout * std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    if (outsideView(centre.x - reach, centre.y - reach, centre.x + reach, centre.y + reach)) return;
    float u = 0, v = 0;
    SDL_Texture* tex = flatTexture(u, v);
    flushIfOther(tex, blend);
    SDL_Color col = colorOf(c.stroke, a);
    int base = int(verts_.size());
    for (const auto& [cs, sn] : ringPoints(n)) {
      vertex(m, cx + rin * cs, cy + rin * sn, u, v, col);
      vertex(m, cx + rout * cs, cy + rout * sn, u, v, col);
    }
    if (leaveOutEmpty() && trianglesCoverNoPixel(&verts_[base], 2 * n)) {
      verts_.resize(base);
      return;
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
    Point p[4] = {m.apply(nx, ny), m.apply(dx + nx, dy + ny), m.apply(dx - nx, dy - ny), m.apply(-nx, -ny)};
    if (outsideView(std::min({p[0].x, p[1].x, p[2].x, p[3].x}), std::min({p[0].y, p[1].y, p[2].y, p[3].y}),
                    std::max({p[0].x, p[1].x, p[2].x, p[3].x}), std::max({p[0].y, p[1].y, p[2].y, p[3].y})))
      return;
    float u = 0, v = 0;
    SDL_Texture* tex = flatTexture(u, v);
    flushIfOther(tex, blend);
    SDL_Color c = colorOf(l.stroke, a);
    int base = int(verts_.size());
    for (const Point& q : p) verts_.push_back({{float(q.x), float(q.y)}, c, {u, v}});
    if (leaveOutEmpty() && trianglesCoverNoPixel(&verts_[base], 4)) {
      verts_.resize(base);
      return;
    }
    idx_.insert(idx_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }

  void vertex(const Matrix& m, double x, double y, float u, float v, SDL_Color c) {
    Point p = m.apply(x, y);
    verts_.push_back({{float(p.x), float(p.y)}, c, {u, v}});
  }

  void quad(SDL_Texture* tex, SDL_BlendMode blend, const Matrix& m, double x0, double y0, double x1, double y1,
            float u0, float v0, float u1, float v1, SDL_Color c) {
    Point p[4] = {m.apply(x0, y0), m.apply(x1, y0), m.apply(x1, y1), m.apply(x0, y1)};
    if (outsideView(std::min({p[0].x, p[1].x, p[2].x, p[3].x}), std::min({p[0].y, p[1].y, p[2].y, p[3].y}),
                    std::max({p[0].x, p[1].x, p[2].x, p[3].x}), std::max({p[0].y, p[1].y, p[2].y, p[3].y})))
      return;
    SDL_Vertex q[4] = {{{float(p[0].x), float(p[0].y)}, c, {u0, v0}},
                       {{float(p[1].x), float(p[1].y)}, c, {u1, v0}},
                       {{float(p[2].x), float(p[2].y)}, c, {u1, v1}},
                       {{float(p[3].x), float(p[3].y)}, c, {u0, v1}}};
    if (leaveOutEmpty() && softwareQuadDrawsNothing(q, tex)) return;
    flushIfOther(tex, blend);
    int base = int(verts_.size());
    verts_.insert(verts_.end(), q, q + 4);
    idx_.insert(idx_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }

  // Shapes SDL's software renderer would draw as nothing are left out (batching on; the reference
  // path, batching off, hands it every shape).
  bool leaveOutEmpty() const { return software_ && batching_; }

  // SDL's software renderer (the headless output) takes every triangle's corners truncated to
  // whole pixels and draws nothing for a triangle whose corners then lie on one line. When the
  // corners of a shape all truncate to one column or one row, it draws none of its triangles:
  // such shapes (most shapes in a tiny output) are left out, as they would only cost SDL its
  // per-triangle set-up.
  static bool trianglesCoverNoPixel(const SDL_Vertex* v, int n) {
    int x0 = int(v[0].position.x), x1 = x0, y0 = int(v[0].position.y), y1 = y0;
    for (int i = 1; i < n; ++i) {
      int x = int(v[i].position.x), y = int(v[i].position.y);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    return x0 == x1 || y0 == y1;
  }

  // The same for one quad, drawn as the triangles (0, 1, 2) and (0, 2, 3). Where SDL's software
  // renderer finds two such triangles to form an axis-aligned rectangle of one colour, it draws a
  // copy of the texture's rectangle instead, at its position and size truncated to whole pixels
  // (nothing where the size truncates to zero), or, where that rectangle of the texture holds no
  // whole texel (a flat shape's single sampled point), a filled rectangle of at least one pixel.
  // This follows its reading of the two triangles step by step (every quad's triangles come in a
  // pair of their own, so the reading of one does not depend on its neighbours).
  bool softwareQuadDrawsNothing(const SDL_Vertex* q, SDL_Texture* tex) {
    // The second triangle's corners and the first one's corner it does not share.
    const SDL_FPoint &p0 = q[0].position, &p1 = q[2].position, &p2 = q[3].position;
    int k0 = 0, k1 = 2, k2 = 3;
    int A = (p0.x <= p1.x && p0.y <= p1.y) ? ((p0.x <= p2.x && p0.y <= p2.y) ? k0 : k2)
                                           : ((p1.x <= p2.x && p1.y <= p2.y) ? k1 : k2);
    int B = (p0.x >= p1.x && p0.y >= p1.y) ? ((p0.x >= p2.x && p0.y >= p2.y) ? k0 : k2)
                                           : ((p1.x >= p2.x && p1.y >= p2.y) ? k1 : k2);
    int C = (k0 != A && k0 != B) ? k0 : (k1 != A && k1 != B) ? k1 : k2;
    int C2 = (0 != A && 0 != B) ? 0 : (1 != A && 1 != B) ? 1 : 2;
    const SDL_FPoint &a = q[A].position, &b = q[B].position;
    auto rightAngle = [&](const SDL_FPoint& c) { return (a.x == c.x && b.y == c.y) || (a.y == c.y && b.x == c.x); };
    if (!rightAngle(q[C].position) || !rightAngle(q[C2].position)) return trianglesCoverNoPixel(q, 4);
    float dw = b.x - a.x, dh = b.y - a.y;
    int sw = 0, sh = 0;
    if (tex) {
      if (tex != sizedTex_) {  // most quads of a frame sample one texture: asked once a run
        SDL_QueryTexture(tex, nullptr, nullptr, &sizedTexW_, &sizedTexH_);
        sizedTex_ = tex;
      }
      int tw = sizedTexW_, th = sizedTexH_;
      int sx = int(q[A].tex_coord.x * tw), sy = int(q[A].tex_coord.y * th);
      sw = int(q[B].tex_coord.x * tw - sx);
      sh = int(q[B].tex_coord.y * th - sy);
    }
    if (!(tex && sw != 0 && sh != 0)) return dw == 0 || dh == 0;  // a filled rectangle
    return sw > 0 && sh > 0 && dw >= 0 && dh >= 0 && (int(dw) == 0 || int(dh) == 0);
  }

  // Whether a box in output pixels lies wholly outside what can be drawn now (the output, or the
  // clip rectangle); such geometry would only cost the rasteriser its set-up. A pixel of margin
  // keeps edges that round onto a border pixel.
  bool outsideView(double x0, double y0, double x1, double y1) const {
    return x1 < view_.xMin - 1 || y1 < view_.yMin - 1 || x0 > view_.xMax + 1 || y0 > view_.yMax + 1;
  }

  void flushIfOther(SDL_Texture* tex, SDL_BlendMode blend) {
    if (idx_.size() > batchIdxFrom_ && (tex != batchTex_ || blend != batchBlend_ || ownFilter_ != batchFilter_))
      flush();
    batchTex_ = tex;
    batchBlend_ = blend;
    batchFilter_ = ownFilter_;
  }

  void flush() {
    if (idx_.size() == batchIdxFrom_) return;
    if (holding()) {
      held_.push_back({batchTex_, batchBlend_, batchFilter_, clipOn_, clip_, batchVertFrom_, verts_.size(),
                       batchIdxFrom_, idx_.size()});
      batchVertFrom_ = verts_.size();
      batchIdxFrom_ = idx_.size();
      ++drawCalls_;
      return;
    }
    // The software renderer draws most triangles of tiny rings and turned shapes one by one, and
    // many of them as nothing: those are left out (with nothing left, there is nothing to submit).
    if (leaveOutEmpty() && flatTriangles_.leaveOut(verts_, idx_) > 0 && idx_.empty()) {
      verts_.clear();
      return;
    }
    if (batchTex_) {
      SDL_SetTextureBlendMode(batchTex_, batchBlend_);
      setFilter(batchTex_, batchFilter_);
    } else {
      SDL_SetRenderDrawBlendMode(r_, batchBlend_);
    }
    SDL_RenderGeometry(r_, batchTex_, verts_.data(), int(verts_.size()), idx_.data(), int(idx_.size()));
    ++drawCalls_;
    verts_.clear();
    idx_.clear();
  }

  // Under SDL's OpenGL renderer the frame's batches are held until the walk of the display tree is
  // done, then sent together: the walk's code and the driver's each run in one stretch, instead of
  // taking turns at every batch and each finding its code gone from the caches the other used.
  // Each vertex goes to the driver once (SDL would send one per index). The reference drawing
  // (batching off) and the software renderer draw each batch as it is made.
  bool holding() const { return glDraw_ && batching_; }

  struct HeldBatch {
    SDL_Texture* tex;
    SDL_BlendMode blend;
    Filter filter;
    bool clipOn;
    SDL_Rect clip;
    size_t vertFrom, vertTo, idxFrom, idxTo;  // its vertices and indices (into all the frame's vertices)
  };

  void submitHeld() {
    bool clipOn = false;
    SDL_Rect clip{0, 0, 0, 0};
    for (const HeldBatch& b : held_) {
      if (b.clipOn != clipOn || (b.clipOn && !SDL_RectEquals(&b.clip, &clip))) {
        clipOn = b.clipOn;
        clip = b.clip;
        SDL_RenderSetClipRect(r_, clipOn ? &clip : nullptr);
      }
      if (b.tex) {
        SDL_SetTextureBlendMode(b.tex, b.blend);
        setFilter(b.tex, b.filter);
      } else {
        SDL_SetRenderDrawBlendMode(r_, b.blend);
      }
      const int vertCount = int(b.vertTo - b.vertFrom), idxCount = int(b.idxTo - b.idxFrom);
      // SDL's own drawing (a renderer scale of its own) takes the indices into all the frame's
      // vertices as they are: it copies the ones they name.
      if (!glDraw_->draw(b.tex, verts_.data(), int(b.vertFrom), vertCount, idx_.data() + b.idxFrom, idxCount))
        SDL_RenderGeometry(r_, b.tex, verts_.data(), int(b.vertTo), idx_.data() + b.idxFrom, idxCount);
    }
    held_.clear();
    verts_.clear();
    idx_.clear();
    batchVertFrom_ = batchIdxFrom_ = 0;
  }

  SDL_Window* win_ = nullptr;
  SDL_Surface* surf_ = nullptr;
  SDL_Renderer* r_ = nullptr;
  double cw_, ch_;
  bool batching_ = true;
  bool software_ = false;            // SDL's software renderer (headless): see trianglesCoverNoPixel
  bool warmPending_ = false;         // warmPlainShapes before the first frame
  SDL_Texture* sizedTex_ = nullptr;  // the texture last asked for its size this frame, and it
  int sizedTexW_ = 0, sizedTexH_ = 0;
  std::unordered_map<std::string, std::shared_ptr<SdlTexture>> cache_;
  std::unordered_map<std::string, MaskInfo> opaque_;
  std::vector<AtlasPage> pages_;
  std::unique_ptr<detail::ImageDecoder> decoder_;
  std::unordered_map<std::uint64_t, PendingUpload> pending_;
  // Decoded large pictures waiting for those asked for before them to be placed (placeInOrder).
  struct DecodedToPlace {
    PendingUpload upload;
    detail::ImageDecoder::Decoded decoded;
  };
  std::map<std::uint64_t, DecodedToPlace> toPlace_;
  std::uint64_t nextDecode_ = 1;
  long steps_ = 0;                             // steps so far (pollDecoded), the clock of releaseUnused
  int discPage_ = -1, discX_ = 0, discY_ = 0;  // the disc's place (-1: not made yet, -2: none)
  SDL_Texture* circle_ = nullptr;              // the disc on its own (batching off)
  Source disc_;                                // the disc this frame
  std::vector<std::vector<std::pair<double, double>>> rings_;
  std::vector<SDL_Vertex> verts_;
  std::vector<int> idx_;
  detail::FlatTriangles flatTriangles_;            // software renderer: see flush
  std::unique_ptr<detail::GlIndexedDraw> glDraw_;  // SDL's OpenGL renderer: see holding
  std::vector<HeldBatch> held_;                    // the frame's batches so far (holding)
  size_t batchVertFrom_ = 0, batchIdxFrom_ = 0;    // where the batch being made begins (holding)
  SDL_Texture* batchTex_ = nullptr;
  SDL_BlendMode batchBlend_ = SDL_BLENDMODE_BLEND;
  // How a texture of its own is filtered for the quads being queued (Shared: an atlas page or the
  // disc, never changed) and for the batch.
  Filter ownFilter_ = Filter::Shared, batchFilter_ = Filter::Shared;
  SDL_Rect clip_{0, 0, 0, 0};
  bool clipOn_ = false;
  Bounds view_;  // what can be drawn now, in output pixels: the output, or the clip rectangle
  std::weak_ptr<const DisplayObject> lastRoot_;
  int drawCalls_ = 0, lastDrawCalls_ = 0;
  SDL_Texture* target_ = nullptr;  // offscreen output after a resize
  int targetW_ = 0, targetH_ = 0;
};

}  // namespace

SDL_Renderer* sdlRenderer(Renderer& renderer) { return static_cast<SdlRenderer&>(renderer).handle(); }

std::unique_ptr<Renderer> createSdlRenderer(SDL_Window* window, int width, int height, double contentW,
                                            double contentH) {
  return std::make_unique<SdlRenderer>(window, width, height, contentW, contentH);
}

}  // namespace stage
