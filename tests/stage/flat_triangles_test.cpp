// Triangles SDL's software renderer would draw alone as nothing, left out of a batch: the same
// pixels as the whole batch, drawn by SDL itself into a small surface, over random batches of the
// shapes the renderer makes (quads straight, mirrored and turned, rings, lines; flat and textured;
// blended and added), and over batches made to trip the reading of triangles two at a time.
#include "../../stage/src/flat_triangles.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Batch = std::pair<std::vector<SDL_Vertex>, std::vector<int>>;

class FlatTrianglesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, 64, 36, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface_, nullptr);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 16, 16);
    ASSERT_NE(texture_, nullptr);
    std::vector<Uint32> px(16 * 16);
    for (int i = 0; i < 16 * 16; ++i) px[i] = (Uint32(i * 37 % 256) << 24) | (Uint32(i * 11 % 256) << 16) | 0x40c0u;
    SDL_UpdateTexture(texture_, nullptr, px.data(), 16 * 4);
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
  }
  void TearDown() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The surface's pixels after drawing the batch over a striped background.
  std::vector<Uint32> draw(const Batch& b, bool textured, SDL_BlendMode blend) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    for (int y = 0; y < 36; ++y) {
      SDL_SetRenderDrawColor(renderer_, Uint8(y * 7), 90, Uint8(255 - y * 5), 255);
      SDL_RenderDrawLine(renderer_, 0, y, 63, y);
    }
    if (textured) SDL_SetTextureBlendMode(texture_, blend);
    else SDL_SetRenderDrawBlendMode(renderer_, blend);
    if (!b.second.empty())
      EXPECT_EQ(SDL_RenderGeometry(renderer_, textured ? texture_ : nullptr, b.first.data(), int(b.first.size()),
                                   b.second.data(), int(b.second.size())),
                0)
          << SDL_GetError();
    SDL_RenderFlush(renderer_);
    const auto* p = static_cast<const Uint32*>(surface_->pixels);
    std::vector<Uint32> out;
    for (int y = 0; y < 36; ++y) out.insert(out.end(), p + y * surface_->pitch / 4, p + y * surface_->pitch / 4 + 64);
    return out;
  }

  // Draws the batch whole and with the flat triangles left out; the pixels must be the same.
  // Returns how many were left out.
  int expectSamePicture(Batch b, bool textured, SDL_BlendMode blend, const std::string& what) {
    std::vector<Uint32> whole = draw(b, textured, blend);
    int leftOut = filter_.leaveOut(b.first, b.second);
    std::vector<Uint32> filtered = draw(b, textured, blend);
    int differ = 0;
    for (size_t i = 0; i < whole.size(); ++i) differ += whole[i] != filtered[i];
    EXPECT_EQ(differ, 0) << what << ": " << leftOut << " triangles left out";
    return leftOut;
  }

  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  stage::detail::FlatTriangles filter_;
};

SDL_Vertex vertex(float x, float y, SDL_Color c, float u = 0.5f, float v = 0.5f) { return {{x, y}, c, {u, v}}; }

// A quad as the renderer makes one: corners in order round it, triangles (0, 1, 2) and (0, 2, 3).
void addQuad(Batch& b, const SDL_FPoint (&p)[4], SDL_Color c, float u0, float v0, float u1, float v1) {
  int base = int(b.first.size());
  b.first.push_back(vertex(p[0].x, p[0].y, c, u0, v0));
  b.first.push_back(vertex(p[1].x, p[1].y, c, u1, v0));
  b.first.push_back(vertex(p[2].x, p[2].y, c, u1, v1));
  b.first.push_back(vertex(p[3].x, p[3].y, c, u0, v1));
  b.second.insert(b.second.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A ring of n segments, as the renderer strokes a circle.
void addRing(Batch& b, float cx, float cy, float rin, float rout, int n, SDL_Color c) {
  int base = int(b.first.size());
  for (int i = 0; i < n; ++i) {
    double t = 2 * M_PI * i / n;
    b.first.push_back(vertex(float(cx + rin * std::cos(t)), float(cy + rin * std::sin(t)), c));
    b.first.push_back(vertex(float(cx + rout * std::cos(t)), float(cy + rout * std::sin(t)), c));
  }
  for (int i = 0; i < n; ++i) {
    int j = (i + 1) % n, i0 = base + 2 * i, i1 = i0 + 1, j0 = base + 2 * j, j1 = j0 + 1;
    b.second.insert(b.second.end(), {i0, i1, j1, i0, j1, j0});
  }
}

TEST_F(FlatTrianglesTest, RandomBatchesOfTinyShapesShowTheSamePixels) {
  std::mt19937 rng(19);
  auto uni = [&](double lo, double hi) { return float(std::uniform_real_distribution<double>(lo, hi)(rng)); };
  int leftOut = 0, kept = 0;
  for (int round = 0; round < 400; ++round) {
    Batch b;
    bool textured = round % 2 == 0;
    SDL_BlendMode blend = round % 3 == 0 ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
    int shapes = 1 + round % 12;
    for (int s = 0; s < shapes; ++s) {
      SDL_Color c{Uint8(rng() % 256), Uint8(rng() % 256), Uint8(rng() % 256), Uint8(rng() % 2 ? 255 : rng() % 256)};
      float x = uni(-3, 66), y = uni(-3, 38), w = uni(0.05, 6), h = uni(0.05, 6);
      float u0 = uni(0, 1), v0 = uni(0, 1), u1 = rng() % 3 ? uni(0, 1) : u0, v1 = rng() % 3 ? uni(0, 1) : v0;
      switch (rng() % 4) {
        case 0: {  // straight, or mirrored when w < 0
          if (rng() % 3 == 0) w = -w;
          SDL_FPoint p[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
          addQuad(b, p, c, u0, v0, u1, v1);
          break;
        }
        case 1: {  // turned
          double a = uni(0, 2 * M_PI), cs = std::cos(a), sn = std::sin(a);
          auto at = [&](float dx, float dy) {
            return SDL_FPoint{float(x + dx * cs - dy * sn), float(y + dx * sn + dy * cs)};
          };
          SDL_FPoint p[4] = {at(0, 0), at(w, 0), at(w, h), at(0, h)};
          addQuad(b, p, c, u0, v0, u1, v1);
          break;
        }
        case 2: {  // a ring of a pixel or a few
          float r = uni(0.1, 4), sw = uni(0.05, 2);
          addRing(b, x, y, std::max(0.0f, r - sw / 2), r + sw / 2, rng() % 2 ? 8 : 16, c);
          break;
        }
        default: {  // a thin line
          double a = uni(0, 2 * M_PI);
          float len = uni(0.5, 30), hw = uni(0.02, 0.6), dx = float(std::cos(a)) * len, dy = float(std::sin(a)) * len;
          float nx = float(-std::sin(a)) * hw, ny = float(std::cos(a)) * hw;
          SDL_FPoint p[4] = {
              {x + nx, y + ny}, {x + dx + nx, y + dy + ny}, {x + dx - nx, y + dy - ny}, {x - nx, y - ny}};
          addQuad(b, p, c, u0, v0, u0, v0);
          break;
        }
      }
    }
    int triangles = int(b.second.size() / 3);
    int out = expectSamePicture(b, textured, blend, "round " + std::to_string(round));
    leftOut += out;
    kept += triangles - out;
  }
  // Both happen often enough to matter.
  EXPECT_GT(leftOut, 1000);
  EXPECT_GT(kept, 1000);
}

// Batches made to trip the reading two at a time: a triangle left out between the two halves of a
// quad must not make them a rectangle SDL would copy whole, nor shift how it pairs the rest.
TEST_F(FlatTrianglesTest, LeavingOutATriangleChangesHowNoOtherIsRead) {
  const SDL_Color white{255, 255, 255, 255}, red{255, 40, 40, 200};
  struct Case {
    std::string what;
    Batch batch;
  };
  std::vector<Case> cases;
  {
    Batch b;  // a quad's halves (as triangles alone: split) with a flat triangle between them
    SDL_FPoint q[4] = {{10.2f, 5.3f}, {30.7f, 5.3f}, {30.7f, 25.6f}, {10.2f, 25.6f}};
    addQuad(b, q, white, 0, 0, 1, 1);
    int base = int(b.first.size());
    b.first.push_back(vertex(40.1f, 3.2f, red));
    b.first.push_back(vertex(40.6f, 3.3f, red));
    b.first.push_back(vertex(40.4f, 3.9f, red));
    b.second.insert(b.second.begin() + 3, {base, base + 1, base + 2});
    cases.push_back({"a flat triangle between a quad's halves", b});
  }
  {
    Batch b;  // a ring whose flat triangles come before and after quads drawn as rectangles
    SDL_FPoint q[4] = {{2.5f, 2.5f}, {9.5f, 2.5f}, {9.5f, 8.5f}, {2.5f, 8.5f}};
    addRing(b, 20.4f, 20.6f, 0.3f, 1.1f, 16, red);
    addQuad(b, q, white, 0.1f, 0.1f, 0.9f, 0.9f);
    addRing(b, 31.9f, 10.1f, 0.0f, 0.9f, 8, white);
    SDL_FPoint m[4] = {{50.5f, 2.5f}, {44.5f, 2.5f}, {44.5f, 8.5f}, {50.5f, 8.5f}};  // mirrored
    addQuad(b, m, red, 0.1f, 0.1f, 0.9f, 0.9f);
    cases.push_back({"rings round rectangles and a mirrored quad", b});
  }
  {
    Batch b;  // nothing but flat triangles: all left out
    addRing(b, 12.5f, 12.5f, 0.1f, 0.3f, 8, red);
    cases.push_back({"a ring inside one pixel", b});
  }
  for (const auto& c : cases)
    for (bool textured : {false, true}) {
      int out = expectSamePicture(c.batch, textured, SDL_BLENDMODE_BLEND, c.what);
      EXPECT_GT(out, 0) << c.what;
    }
}

TEST_F(FlatTrianglesTest, ABatchWithNothingToLeaveOutIsUntouched) {
  Batch b;
  SDL_FPoint q[4] = {{1.5f, 1.5f}, {20.5f, 1.5f}, {20.5f, 9.5f}, {1.5f, 9.5f}};
  addQuad(b, q, {255, 255, 255, 255}, 0, 0, 1, 1);
  addRing(b, 40.5f, 20.5f, 6, 9, 16, {255, 0, 0, 255});
  Batch before = b;
  EXPECT_EQ(filter_.leaveOut(b.first, b.second), 0);
  EXPECT_EQ(b.second, before.second);
  EXPECT_EQ(b.first.size(), before.first.size());
}

}  // namespace
