// Layout of bitmap texts: pen advances, spaces, line feeds, wrapping, alignment, size, anchors,
// fill colour and the read-only info, against the real font data of the game.
#include <cmath>

#include "harness.h"
#include "text/libBmf.h"

namespace updraft::test {
namespace {

class TextLayout : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    big = libBmf::loadFont(ctx(), "script/bitmapfont/aldo_the_apache");
    small = libBmf::loadFont(ctx(), "script/bitmapfont/aldo_the_apache_small");
    ASSERT_TRUE(big && small);
  }
  FontPtr big, small;
};

TextOptions opts(double size, double base, double space) {
  TextOptions o;
  o.size = size;
  o.base = base;
  o.space = space;
  return o;
}

// Left edges (font units, in the line's frame) of every element.
std::vector<double> lefts(const BitmapText& t) {
  std::vector<double> v;
  for (auto& e : t.letter()) v.push_back(e->x);
  return v;
}

TEST_F(TextLayout, PlayNowInTheLargeFontAtSize30) {
  auto t = libBmf::newText("PLAY NOW", big, opts(30, 10, 30));
  EXPECT_EQ(lefts(*t), (std::vector<double>{0, 90, 170, 264, 362, 402, 496, 590}));
  ASSERT_EQ(t->letter().size(), 8u);
  auto* space = t->letter()[4].get();
  EXPECT_NE(dynamic_cast<stage::Rect*>(space), nullptr);
  EXPECT_DOUBLE_EQ(space->width(), 30);
  EXPECT_DOUBLE_EQ(space->height(), 138);
  EXPECT_DOUBLE_EQ(space->alpha, 0.005);
  ASSERT_EQ(t->lines().size(), 1u);
  EXPECT_NEAR(t->boxWidth(), 216, 1e-9);
  EXPECT_NEAR(t->boxHeight(), 41.4, 1e-9);
  EXPECT_DOUBLE_EQ(t->lines()[0]->xScale, 0.3);
}

struct KeyCase {
  const char* name;
  std::string text;
  std::vector<std::string> keys;
};

TEST(CharacterKeys, GroupsByLeadBytes) {
  const KeyCase cases[] = {
      {"ascii", "A_1", {"65", "95", "49"}},
      {"two-byte lead",
       "A\xC3\xA9"
       "B",
       {"65", "195169", "66"}},
      {"three-byte lead", "\xE2\x82\xAC", {"226130172"}},
      {"lead then space", "\xC3 A", {"19532", "65"}},
      {"other lead falls apart", "\xC8\x80", {"200", "128"}},
      {"lead cuts an owed group",
       "\xC3\xE2\x82\xAC"
       "A",
       {"195", "226130172", "65"}},
      {"four bytes keep three in the key", "\xE2\x82\xAC", {"226130172"}},
      {"line feed", "A\nB", {"65", "10", "66"}},
      {"empty", "", {}},
  };
  for (auto& c : cases) EXPECT_EQ(libBmf::characterKeys(c.text), c.keys) << c.name;
}

TEST_F(TextLayout, DroppedCharactersLeaveNoGap) {
  // "(" has no glyph in the small font: A and B stand just base apart. Lower case is dropped too.
  auto t = libBmf::newText("A(B", small, opts(100, 10, 30));
  EXPECT_EQ(lefts(*t), (std::vector<double>{0, 88}));
  auto lower = libBmf::newText("abc", small, opts(100, 10, 30));
  EXPECT_TRUE(lower->letter().empty());
  EXPECT_DOUBLE_EQ(lower->boxWidth(), 0);
  // Period and comma exist only in the small font.
  EXPECT_EQ(libBmf::newText("A.B", big, opts(100, 10, 30))->letter().size(), 2u);
  EXPECT_EQ(libBmf::newText("A.B", small, opts(100, 10, 30))->letter().size(), 3u);
  // A two-byte character no font maps, and a lead byte that swallows the space after it.
  EXPECT_EQ(lefts(*libBmf::newText("A\xC3\xA9"
                                   "B",
                                   small, opts(100, 10, 30))),
            (std::vector<double>{0, 88}));
  EXPECT_EQ(libBmf::newText("A\xC3 B", small, opts(100, 10, 30))->letter().size(), 2u);
}

TEST_F(TextLayout, SpaceHeightsAndAdvances) {
  // Leading space: 2 high; after a glyph: the glyph's height; after a space: that space's height.
  auto t = libBmf::newText(" A  ", big, opts(100, 10, 30));
  ASSERT_EQ(t->letter().size(), 4u);
  EXPECT_DOUBLE_EQ(t->letter()[0]->height(), 2);
  EXPECT_DOUBLE_EQ(t->letter()[1]->x, 30 + 10);  // A after the leading space
  EXPECT_DOUBLE_EQ(t->letter()[2]->height(), 138);
  EXPECT_DOUBLE_EQ(t->letter()[2]->x, 40 + 84 + 10);  // first trailing space
  EXPECT_DOUBLE_EQ(t->letter()[3]->height(), 138);
  EXPECT_DOUBLE_EQ(t->letter()[3]->x, 134 + 30 + 10);  // second: space + base further
  // The small font's own 1x1 frame for "32" is never drawn: spaces are always rectangles.
  auto s = libBmf::newText("A B", small, opts(100, 10, 30));
  EXPECT_NE(dynamic_cast<stage::Rect*>(s->letter()[1].get()), nullptr);
}

TEST_F(TextLayout, TrailingSpaceWidensTheBoxAndShiftsACentredText) {
  auto plain = libBmf::newText("AB", big, opts(100, 10, 30));
  auto trailing = libBmf::newText("AB ", big, opts(100, 10, 30));
  auto trailingThenDropped = libBmf::newText("AB (", big, opts(100, 10, 30));
  EXPECT_DOUBLE_EQ(trailing->boxWidth() - plain->boxWidth(), 10 + 30);
  EXPECT_DOUBLE_EQ(trailingThenDropped->boxWidth(), trailing->boxWidth());
  // Centre-anchored (the default): the first glyph's left edge moves left by half the extra width.
  double a0 = plain->letter()[0]->localToContent(0, 0).x;
  double a1 = trailing->letter()[0]->localToContent(0, 0).x;
  EXPECT_NEAR(a0 - a1, 20, 1e-9);
}

TEST_F(TextLayout, LineFeedsOpenLines) {
  auto t = libBmf::newText("\nA\n\nB", big, opts(50, 10, 30));
  ASSERT_EQ(t->lines().size(), 4u);
  EXPECT_EQ(t->lines()[0]->numChildren(), 0u);
  EXPECT_EQ(t->lines()[1]->numChildren(), 1u);
  EXPECT_EQ(t->lines()[2]->numChildren(), 0u);
  EXPECT_EQ(t->lines()[3]->numChildren(), 1u);
  // Line pitch: twice the line height (40 by default), scaled: 2 * 40 * 0.5 between lines.
  double yA = t->letter()[0]->localToContent(0, 0).y, yB = t->letter()[1]->localToContent(0, 0).y;
  EXPECT_NEAR(yB - yA, 2 * 2 * 40 * 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(t->letter()[1]->x, 0);  // pen back at the line start
}

TEST_F(TextLayout, WrapsOnlyAtSpacesOnceTheLineIsTooWide) {
  TextOptions o = opts(100, 10, 30);
  o.width = 150;
  // "AB" is 178 wide (> 150): the following space breaks; "C D": C is 82 (< 150), the space stays.
  auto t = libBmf::newText("AB C D", big, o);
  ASSERT_EQ(t->lines().size(), 2u);
  EXPECT_EQ(t->lines()[0]->numChildren(), 2u);
  EXPECT_EQ(t->lines()[1]->numChildren(), 3u);  // C, space, D
  // A single long word is never split.
  auto word = libBmf::newText("ABCDEFG", big, o);
  EXPECT_EQ(word->lines().size(), 1u);
  // The limit is in content units: at size 50 the same width allows twice the font units.
  TextOptions half = o;
  half.size = 50;
  EXPECT_EQ(libBmf::newText("AB C", big, half)->lines().size(), 1u);
  // Writing the paragraph width lays out again.
  t->setParagraphWidth(std::nullopt);
  EXPECT_EQ(t->lines().size(), 1u);
}

TEST_F(TextLayout, AlignAndSizeApplyToEveryLineWithoutNewLayout) {
  auto t = libBmf::newText("AB\nW", big, opts(100, 10, 30));
  auto first = t->letter()[0];
  auto edges = [&](size_t line) {
    auto b = t->lines()[line]->contentBounds();
    return std::make_pair(b.xMin, b.xMax);
  };
  t->setAlign("right");
  EXPECT_NEAR(edges(0).second, edges(1).second, 1e-9);
  t->setAlign("center");
  EXPECT_NEAR(edges(0).first + edges(0).second, edges(1).first + edges(1).second, 1e-9);
  t->setAlign("diagonal");
  EXPECT_EQ(t->align(), "left");
  EXPECT_NEAR(edges(0).first, edges(1).first, 1e-9);
  double w = t->boxWidth();
  t->setSize(50);
  EXPECT_EQ(t->letter()[0], first);  // same elements: no new layout
  EXPECT_NEAR(t->boxWidth(), w / 2, 1e-9);
  EXPECT_DOUBLE_EQ(t->lines()[1]->xScale, 0.5);
}

TEST_F(TextLayout, AnchorsPlaceTheBoxAndClamp) {
  auto t = libBmf::newText("AB", big, opts(100, 10, 30));
  t->x = 500;
  t->y = 300;
  auto b = t->contentBounds();
  EXPECT_NEAR((b.xMin + b.xMax) / 2, 500, 1e-9);
  EXPECT_NEAR((b.yMin + b.yMax) / 2, 300, 1e-9);
  t->anchorX = -1;  // acts as 0: left edge at x
  t->anchorY = 5;   // acts as 1: bottom edge at y
  b = t->contentBounds();
  EXPECT_NEAR(b.xMin, 500, 1e-9);
  EXPECT_NEAR(b.yMax, 300, 1e-9);
  t->setText("ABC");  // the anchor holds across layouts
  EXPECT_NEAR(t->contentBounds().xMin, 500, 1e-9);
}

TEST_F(TextLayout, FontWriteKeepsInfo) {
  auto t = libBmf::newText("AB", big, opts(100, 10, 30));
  t->setFont(small);
  EXPECT_DOUBLE_EQ(t->info().base(), 10);
  EXPECT_DOUBLE_EQ(t->info().space(), 30);
  EXPECT_EQ(lefts(*t), (std::vector<double>{0, 78 + 10}));
  EXPECT_EQ(t->font(), small);
}

TEST_F(TextLayout, InfoIsReadOnly) {
  auto t = libBmf::newText("A", big);
  EXPECT_DOUBLE_EQ(t->info().base(), 1);  // font defaults
  EXPECT_DOUBLE_EQ(t->info().space(), 14);
  EXPECT_DOUBLE_EQ(t->info().lineHeight(), 40);
  try {
    t->info().set("base", 3);
    FAIL() << "write to info succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to modify read-only table");
  }
  EXPECT_DOUBLE_EQ(t->info().base(), 1);
}

TEST_F(TextLayout, FillColourReachesLaterGlyphs) {
  auto t = libBmf::newText("A B", big, opts(100, 10, 30));
  t->setFillColor(1, 0.5, 0);
  for (auto& e : t->letter()) {
    EXPECT_DOUBLE_EQ(e->fill.g, 0.5);
    EXPECT_DOUBLE_EQ(e->fill.a, 1);
  }
  t->setText("CD");
  for (auto& e : t->letter()) EXPECT_DOUBLE_EQ(e->fill.g, 0.5);
  t->setFillColor();
  EXPECT_DOUBLE_EQ(t->letter()[0]->fill.b, 1);
}

TEST_F(TextLayout, WholeNumbersAndEmptyTexts) {
  auto n = libBmf::newText(5, big);
  EXPECT_EQ(n->text(), "5");
  ASSERT_TRUE(n->number());
  EXPECT_EQ(*n->number(), 5);
  EXPECT_EQ(n->letter().size(), 1u);
  n->setText("X");
  EXPECT_FALSE(n->number());
  auto e = libBmf::newText("", big);
  EXPECT_EQ(e->lines().size(), 1u);
  EXPECT_DOUBLE_EQ(e->boxWidth(), 0);
  EXPECT_DOUBLE_EQ(e->boxHeight(), 0);
  auto none = libBmf::newText("AB", nullptr);
  EXPECT_EQ(none->numChildren(), 0u);
}

TEST_F(TextLayout, GlyphsShareTheBaseline) {
  // Top of a glyph: sourceY - sourceHeight / 2. Capitals end on the baseline (228 - 160 = 68);
  // Q's tail and the underscore reach below it.
  auto t = libBmf::newText("AQ_", big, opts(100, 10, 30));
  ASSERT_EQ(t->letter().size(), 3u);
  EXPECT_DOUBLE_EQ(t->letter()[0]->y, 90 - 160);
  EXPECT_DOUBLE_EQ(t->letter()[0]->y + t->letter()[0]->height(), 68);
  EXPECT_DOUBLE_EQ(t->letter()[1]->y + t->letter()[1]->height(), 68 + 24);
  EXPECT_DOUBLE_EQ(t->letter()[2]->y, 240 - 160);
}

TEST_F(TextLayout, FontDataIsReadOncePerPath) {
  int reads = fontData::readCount(ctx());
  auto again = libBmf::loadFont(ctx(), "script/bitmapfont/aldo_the_apache");
  EXPECT_EQ(fontData::readCount(ctx()), reads);
  EXPECT_NE(again, big);
  EXPECT_NE(again->sheet, big->sheet);
  EXPECT_EQ(again->data, big->data);
  EXPECT_EQ(big->sheet->frameCount(), 37);
  EXPECT_EQ(small->sheet->frameCount(), 40);
  EXPECT_EQ(fontData::dottedName("script/bitmapfont/arial"), "script.bitmapfont.arial");
  EXPECT_EQ(libBmf::loadFont(ctx(), "script/bitmapfont/nothing"), nullptr);
}

}  // namespace
}  // namespace updraft::test
