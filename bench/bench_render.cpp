// One frame's headless drawing (software renderer) of a scene of 1,000 display objects: images,
// sprite frames, filled and outlined rectangles and circles, spread over the content area with
// assorted opacities (and, in one variant, turns and scales), some drawn additively and some inside a masked group.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "stage/app.h"
#include "stage/render.h"

namespace fs = std::filesystem;

namespace {

void writePng(const fs::path& file, int w, int h, Uint32 argb, const SDL_Rect* opaqueOnly = nullptr) {
  fs::create_directories(file.parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(s, nullptr, opaqueOnly ? 0 : argb);
  if (opaqueOnly) SDL_FillRect(s, opaqueOnly, argb);
  IMG_SavePNG(s, file.c_str());
  SDL_FreeSurface(s);
}

void BM_RenderFrame1000Objects(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("stage_bench_render_" + std::to_string(::getpid()));
  writePng(dir / "image/tile.png", 64, 64, 0xFF3080FF);
  writePng(dir / "image/sheet.png", 256, 64, 0xFFFFC800);  // 4 frames of 64 x 64
  SDL_Rect opaque{100, 100, 800, 400};
  writePng(dir / "image/mask.png", 1000, 600, 0xFFFFFFFF, &opaque);

  stage::AppConfig c;
  c.headless = true;
  c.openAudio = false;
  c.windowWidth = static_cast<int>(state.range(0));
  c.windowHeight = static_cast<int>(state.range(1));
  c.assetRoot = dir.string();
  c.documentDir = (dir / "doc").string();
  {
    stage::App app(c);
    auto sheet = stage::ImageSheet::grid("image/sheet.png", 64, 64, 4);
    auto plain = stage::newGroup(&app.stage());
    auto masked = stage::newGroup(&app.stage());
    masked->x = 960;
    masked->y = 540;
    masked->setMask("image/mask.png");
    for (int i = 0; i < 1000; ++i) {
      stage::Group* parent = (i % 10 == 0) ? masked.get() : plain.get();
      double x = 40 + (i % 40) * 47, y = 40 + (i / 40) * 41;
      if (parent == masked.get()) {
        x -= 960;
        y -= 540;
      }
      std::shared_ptr<stage::DisplayObject> o;
      switch (i % 4) {
        case 0: o = stage::newImage(parent, "image/tile.png", x, y); break;
        case 1: {
          auto s = stage::newSprite(parent, sheet, {{"spin", {1, 2, 3, 4}, 400, 0}});
          s->x = x;
          s->y = y;
          s->play();
          o = s;
          break;
        }
        case 2: {
          auto r = stage::newRect(parent, x, y, 50, 30);
          r->setFillColor(0.2, 0.8, 0.4);
          if (i % 8 == 2) {
            r->setStrokeColor(1, 1, 1);
            r->strokeWidth = 3;
          }
          o = r;
          break;
        }
        default: {
          auto ci = stage::newCircle(parent, x, y, 20);
          ci->setFillColor(1, 0.4, 0.2);
          if (i % 8 == 3) {
            ci->setStrokeColor(1, 1, 1);
            ci->strokeWidth = 2;
          }
          o = ci;
          break;
        }
      }
      if (state.range(2)) {
        o->rotation = (i * 37) % 360;
        o->xScale = o->yScale = 0.6 + (i % 5) * 0.2;
      }
      o->alpha = (i % 3 == 0) ? 0.6 : 1.0;
      if (i % 16 == 5) o->blendMode = stage::BlendMode::Add;
    }
    stage::Renderer& r = app.renderer();
    for (auto _ : state) {
      app.advance(1000.0 / 60);  // the sprites move on between frames
      r.draw(app.stage());
    }
    state.counters["objects"] = 1000;
    state.counters["pixels"] = double(r.outputWidth()) * r.outputHeight();
  }
  fs::remove_all(dir);
}
// Arguments: output width and height in pixels; 1 = objects turned and scaled, 0 = upright at their
// own size (most of the game's pictures).
BENCHMARK(BM_RenderFrame1000Objects)
    ->ArgNames({"w", "h", "turned"})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
