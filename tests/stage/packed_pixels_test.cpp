// Packed pixels: every pixel reads back exactly as it was added, whether its row's run round the
// middle was left out or kept, while a frame's even middle takes no memory; and the middles found
// in them.
#include "../../stage/src/packed_pixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using stage::detail::PackedPixels;

// A w x h picture: a border of varied pixels round `middle`, which is all `pane`; rows outside it
// vary everywhere, so only the middle's rows have a run to leave out.
std::vector<Uint32> framePicture(int w, int h, SDL_Rect middle, Uint32 pane) {
  std::vector<Uint32> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool inside = x >= middle.x && x < middle.x + middle.w && y >= middle.y && y < middle.y + middle.h;
      px[size_t(y) * w + x] = inside ? pane : 0xFF000000u | Uint32(x * 7 + y * 131);
    }
  return px;
}

PackedPixels pack(const std::vector<Uint32>& px, int w, int h) {
  PackedPixels p;
  EXPECT_TRUE(p.start(w, h));
  for (int y = 0; y < h; ++y) p.addRow(px.data() + size_t(y) * w);
  return p;
}

TEST(PackedPixels, EveryPixelAndEveryPartOfARowReadsBackAsItWasAdded) {
  struct Case {
    const char* what;
    int w, h;
    SDL_Rect middle;
    bool packs;  // some row leaves its run out
  } cases[] = {
      {"a frame round a transparent middle", 300, 120, {40, 20, 220, 80}, true},
      {"the middle off centre, reaching the right edge", 300, 120, {100, 10, 200, 100}, true},
      {"a middle too narrow to leave out", 300, 120, {130, 10, 40, 100}, false},
      {"no middle", 300, 120, {0, 0, 0, 0}, false},
      {"a picture narrower than a run", 40, 30, {5, 5, 30, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Uint32> px = framePicture(c.w, c.h, c.middle, 0x00000000u);
    PackedPixels p = pack(px, c.w, c.h);
    ASSERT_TRUE(p.complete());
    EXPECT_EQ(p.whole(), !c.packs);
    if (c.packs) {
      EXPECT_LE(p.keptBytes(), px.size() * 4 - size_t(c.middle.h) * (c.middle.w - 1) * 4);
    } else {
      const Uint32* kept = static_cast<const Uint32*>(p.pixels());
      EXPECT_EQ(std::vector<Uint32>(kept, kept + px.size()), px) << "whole rows lie one after the other";
    }
    int wrong = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) wrong += p.at(x, y) != px[size_t(y) * c.w + x];
    EXPECT_EQ(wrong, 0) << "pixels read one by one";
    // Parts of rows beginning and ending before, inside and after the run.
    std::vector<Uint32> out(size_t(c.w));
    const int marks[] = {0,
                         1,
                         c.middle.x - 1,
                         c.middle.x,
                         c.middle.x + 1,
                         c.w / 2,
                         c.middle.x + c.middle.w - 1,
                         c.middle.x + c.middle.w,
                         c.w - 1,
                         c.w};
    for (int y : {0, c.middle.y, c.h / 2, c.h - 1})
      for (int a : marks)
        for (int b : marks) {
          if (a < 0 || b > c.w || a >= b) continue;
          p.copyRow(y, a, b - a, out.data());
          for (int x = a; x < b; ++x)
            ASSERT_EQ(out[size_t(x - a)], px[size_t(y) * c.w + x]) << "row " << y << " from " << a << " to " << b;
        }
  }
}

TEST(PackedPixels, ATransparentOrEvenMiddleIsFoundAndAMixedOneIsNot) {
  const SDL_Rect m{30, 12, 140, 70};
  auto middles = [&](Uint32 pane) {
    PackedPixels p = pack(framePicture(200, 100, m, pane), 200, 100);
    return std::pair{stage::detail::transparentMiddle(p), stage::detail::evenMiddle(p)};
  };
  auto same = [](const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
  auto [clear, noPane] = middles(0x00000000u);
  EXPECT_TRUE(same(clear, m));
  EXPECT_EQ(noPane.w, 0) << "a transparent middle is not drawn as a pane";
  auto [noClear, pane] = middles(0x78061E08u);
  EXPECT_EQ(noClear.w, 0);
  EXPECT_TRUE(same(pane, m));
  // A pane of two colours is no even middle: only the half round the centre is.
  std::vector<Uint32> px = framePicture(200, 100, m, 0x78061E08u);
  for (int y = m.y; y < m.y + m.h / 2; ++y) px[size_t(y) * 200 + m.x + 3] = 0x78061E09u;
  PackedPixels p = pack(px, 200, 100);
  SDL_Rect half = stage::detail::evenMiddle(p);
  EXPECT_GT(half.x, m.x + 3);
  EXPECT_EQ(stage::detail::transparentMiddle(p).w, 0);
}

TEST(PackedPixels, AMiddleShadedByRowsIsFoundAndOneWithAColumnOfItsOwnIsNot) {
  const SDL_Rect m{30, 12, 140, 70};
  std::vector<Uint32> px = framePicture(200, 100, m, 0x78061E08u);
  for (int y = m.y; y < m.y + m.h; ++y)
    for (int x = m.x; x < m.x + m.w; ++x) px[size_t(y) * 200 + x] = 0x80000000u | Uint32(y * 3);  // one colour a row
  PackedPixels shaded = pack(px, 200, 100);
  SDL_Rect rows = stage::detail::evenRowsMiddle(shaded);
  EXPECT_TRUE(rows.x == m.x && rows.y == m.y && rows.w == m.w && rows.h == m.h)
      << rows.x << "," << rows.y << " " << rows.w << "x" << rows.h;
  EXPECT_EQ(stage::detail::evenMiddle(shaded).w, 0) << "rows of different colours are no even middle";
  EXPECT_EQ(stage::detail::transparentMiddle(shaded).w, 0);
  // A column of other pixels through the centre leaves nothing to draw from one column.
  for (int y = m.y; y < m.y + m.h; ++y) px[size_t(y) * 200 + 100] = 0x80FF0000u;
  EXPECT_EQ(stage::detail::evenRowsMiddle(pack(px, 200, 100)).w, 0);
}

}  // namespace
