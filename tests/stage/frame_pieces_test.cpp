// The pieces a frame picture is kept as: together exactly the picture less its middle (a pixel
// inside the middle's edge kept), none overlapping, none taller than asked; a picture with no
// middle the same in strips as wide as itself; and their pixels with the border smooth scaling of
// the whole picture would read.
#include "../../stage/src/frame_pieces.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using stage::detail::framePieces;
using stage::detail::stripPieces;

TEST(FramePieces, ThePiecesCoverThePictureLessItsMiddleOnceNoTallerOrWiderThanAsked) {
  struct Case {
    const char* what;
    int w, h;
    SDL_Rect middle;  // none (w = 0): the whole picture in strips
    int maxRows, maxColumns;
    size_t pieces;  // 0: nothing is left out
  };
  const Case cases[] = {
      {"bands whole", 100, 80, {10, 12, 80, 55}, 1000, 1000, 4},
      {"side bands in strips", 100, 80, {10, 12, 80, 55}, 20, 1000, 2 + 2 * 3},
      {"every band in strips", 60, 300, {5, 100, 50, 100}, 40, 1000, 3 + 3 + 2 * 3},
      {"the middle at the edges", 50, 40, {0, 0, 50, 40}, 16, 1000, 1 + 1 + 2 * 3},
      {"wide bands cut across", 100, 80, {10, 12, 80, 55}, 20, 30, 4 + 4 + 2 * 3},
      {"strips cut across", 300, 200, {100, 50, 100, 100}, 40, 70, 2 * 5 * 2 + 2 * 3 * 2},
      {"a middle too thin", 50, 40, {10, 10, 2, 20}, 16, 1000, 0},
      {"no middle: the play frame's side in strips", 180, 1080, {}, 128, 180, 9},
      {"no middle, in strips of uneven rows", 31, 100, {}, 33, 31, 4},
      {"no middle, shorter than a strip", 50, 40, {}, 64, 50, 1},
      {"no middle, strips of a row", 7, 5, {}, 1, 7, 5},
  };
  for (const Case& c : cases) {
    std::vector<SDL_Rect> pieces =
        c.middle.w == 0 ? stripPieces(c.w, c.h, c.maxRows) : framePieces(c.w, c.h, c.middle, c.maxRows, c.maxColumns);
    EXPECT_EQ(pieces.size(), c.pieces) << c.what;
    if (c.pieces == 0) continue;
    std::vector<int> covered(size_t(c.w) * c.h, 0);
    for (const SDL_Rect& p : pieces) {
      EXPECT_LE(p.h, c.maxRows) << c.what;
      EXPECT_LE(p.w, c.maxColumns) << c.what;
      EXPECT_GT(p.w, 0) << c.what;
      EXPECT_GT(p.h, 0) << c.what;
      ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.w <= c.w && p.y + p.h <= c.h) << c.what;
      for (int y = p.y; y < p.y + p.h; ++y)
        for (int x = p.x; x < p.x + p.w; ++x) ++covered[size_t(y) * c.w + x];
    }
    const SDL_Rect& m = c.middle;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        bool leftOut = x > m.x && x < m.x + m.w - 1 && y > m.y && y < m.y + m.h - 1;
        ASSERT_EQ(covered[size_t(y) * c.w + x], leftOut ? 0 : 1) << c.what << " at " << x << "," << y;
      }
  }
}

TEST(FramePieces, APiecesBorderIsItsNeighboursAndThePicturesEdgeBeyondIt) {
  stage::detail::PackedPixels px;
  ASSERT_TRUE(px.start(6, 5));
  for (int y = 0; y < 5; ++y) {
    Uint32 row[6];
    for (int x = 0; x < 6; ++x) row[x] = Uint32(y * 10 + x);
    px.addRow(row);
  }
  std::vector<Uint32> out;
  stage::detail::copyWithBorder(px, {0, 2, 3, 2}, 1, out);  // at the left edge, in the middle rows
  const std::vector<Uint32> want = {10, 10, 11, 12, 13,     //
                                    20, 20, 21, 22, 23,     //
                                    30, 30, 31, 32, 33,     //
                                    40, 40, 41, 42, 43};
  EXPECT_EQ(out, want);
  stage::detail::copyWithBorder(px, {4, 3, 2, 2}, 1, out);  // the bottom-right corner
  const std::vector<Uint32> corner = {23, 24, 25, 25, 33, 34, 35, 35, 43, 44, 45, 45, 43, 44, 45, 45};
  EXPECT_EQ(out, corner);
}

}  // namespace
