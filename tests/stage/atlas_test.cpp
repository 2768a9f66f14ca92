// The atlas page's packer: rectangles of mixed sizes placed one by one never overlap, stay on the
// page, fill it well before it refuses, and refuse what is larger than the page.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../stage/src/atlas.h"

namespace {

using stage::detail::SkylinePacker;

struct Placed {
  int x, y, w, h;
};

// Edges are half open, so neighbours that touch don't overlap: spans 0..60 and 60..100 fail the
// test 60 < 60.
bool overlap(const Placed& a, const Placed& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(AtlasPacker, MixedRectanglesNeverOverlapAndFillThePage) {
  struct Case {
    const char* what;
    int pageW, pageH, minSide, maxSide;
  };
  const Case cases[] = {
      {"buttons and glyph sheets", 4096, 2048, 60, 1026},
      {"small pictures on a small page", 1024, 1024, 8, 300},
      {"square page, tall and wide strips", 2048, 2048, 4, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkylinePacker packer(c.pageW, c.pageH);
    // A fixed seed makes every run place the same rectangles, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> side(c.minSide, c.maxSide);
    std::vector<Placed> placed;
    long area = 0;
    int refusedInARow = 0;
    // One refusal may just mean an awkwardly large rectangle; 50 in a row are taken as a full
    // page.
    while (refusedInARow < 50) {
      // Dividing the height by 1, 2 or 3 mixes in wide, flat shapes.
      int w = side(rng), h = side(rng) / (rng() % 3 + 1);
      h = std::max(h, 1);
      auto spot = packer.place(w, h);
      if (!spot) {
        ++refusedInARow;
        continue;
      }
      refusedInARow = 0;
      Placed p{spot->x, spot->y, w, h};
      ASSERT_GE(p.x, 0);
      ASSERT_GE(p.y, 0);
      ASSERT_LE(p.x + w, c.pageW);
      ASSERT_LE(p.y + h, c.pageH);
      for (const Placed& q : placed) ASSERT_FALSE(overlap(p, q)) << p.x << "," << p.y << " " << w << "x" << h;
      placed.push_back(p);
      area += long(w) * h;
    }
    // For the 1024 x 1024 page this asks for more than 629145 of its 1048576 pixels.
    EXPECT_GT(area, long(c.pageW) * c.pageH * 6 / 10) << "the page is mostly used before it refuses";
  }
}

TEST(AtlasPacker, RefusesWhatCannotFit) {
  SkylinePacker packer(100, 50);
  EXPECT_FALSE(packer.place(101, 10));
  EXPECT_FALSE(packer.place(10, 51));
  EXPECT_FALSE(packer.place(0, 10));
  auto a = packer.place(100, 30);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->x, 0);
  EXPECT_EQ(a->y, 0);
  // After the 100 x 30 strip 20 rows are left, so 21 is one too many. The 60 x 20 and 40 x 20
  // pieces below fill those rows exactly, and then not even one pixel fits.
  EXPECT_FALSE(packer.place(100, 21));
  auto b = packer.place(60, 20);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->y, 30);
  auto c = packer.place(40, 20);  // the rest of that row
  ASSERT_TRUE(c);
  EXPECT_EQ(c->x, 60);
  EXPECT_EQ(c->y, 30);
  EXPECT_FALSE(packer.place(1, 1));
}

}  // namespace
