// Display tree: transforms, bounds, hit testing, visibility, membership and removal, sprites,
// and (with a headless app) images, masks, buttons and scroll views driven by injected touches.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "stage/app.h"
#include "stage/display.h"
#include "stage/render.h"

using namespace stage;
namespace fs = std::filesystem;

namespace {

constexpr double kEps = 1e-6;

void expectBounds(const Bounds& b, double x0, double y0, double x1, double y1, double eps = kEps) {
  EXPECT_NEAR(b.xMin, x0, eps);
  EXPECT_NEAR(b.yMin, y0, eps);
  EXPECT_NEAR(b.xMax, x1, eps);
  EXPECT_NEAR(b.yMax, y1, eps);
}

}  // namespace

// ---- Transforms and bounds ----

TEST(DisplayBounds, RectWithAnchorsScaleAndRotation) {
  struct Case {
    const char* what;
    double ax, ay, sx, sy, rot;
    Bounds want;
  };
  // A 100 x 40 rectangle at (500, 300).
  const Case cases[] = {
      {"centred", 0.5, 0.5, 1, 1, 0, {450, 280, 550, 320}},
      {"top-left anchor", 0, 0, 1, 1, 0, {500, 300, 600, 340}},
      {"bottom-right anchor", 1, 1, 1, 1, 0, {400, 260, 500, 300}},
      {"scaled about its anchor", 0, 0, 2, 0.5, 0, {500, 300, 700, 320}},
      {"quarter turn clockwise about the centre", 0.5, 0.5, 1, 1, 90, {480, 250, 520, 350}},
      {"quarter turn about the top-left corner goes down and left", 0, 0, 1, 1, 90, {460, 300, 500, 400}},
      {"mirrored by a negative scale", 0, 0, -1, 1, 0, {400, 300, 500, 340}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rect r(100, 40);
    r.x = 500;
    r.y = 300;
    r.anchorX = c.ax;
    r.anchorY = c.ay;
    r.xScale = c.sx;
    r.yScale = c.sy;
    r.rotation = c.rot;
    expectBounds(r.contentBounds(), c.want.xMin, c.want.yMin, c.want.xMax, c.want.yMax);
  }
}

TEST(DisplayBounds, RotatedBoxIsTheBoxAroundItsCorners) {
  Rect r(100, 100);
  r.rotation = 45;
  double h = 50 * std::sqrt(2.0);
  expectBounds(r.contentBounds(), -h, -h, h, h);
  EXPECT_NEAR(r.contentWidth(), 2 * h, kEps);
}

TEST(DisplayBounds, GroupOfScaledRotatedAnchoredChildrenInsideMovedScaledGroups) {
  auto outer = newGroup();
  outer->x = 100;
  outer->y = 50;
  outer->xScale = outer->yScale = 2;
  auto inner = newGroup(outer.get());
  inner->x = 10;
  inner->y = 10;
  // Top-left anchored 20 x 10 box at (0, 0) of inner, turned a quarter clockwise: it spans
  // x -10..0, y 0..20 in inner's frame.
  auto a = newRect(inner.get(), 0, 0, 20, 10);
  a->anchorX = a->anchorY = 0;
  a->rotation = 90;
  // A centred 10 x 10 box at (40, 5), scaled 3 times: x 25..55, y -10..20.
  auto b = newRect(inner.get(), 40, 5, 10, 10);
  b->xScale = b->yScale = 3;
  // A circle of radius 5 at (0, 30) anchored at its top-left: x 0..10, y 30..40.
  auto c = newCircle(inner.get(), 0, 30, 5);
  c->anchorX = c->anchorY = 0;

  // inner's frame: x -10..55, y -10..40 -> group size before the outer scale.
  EXPECT_NEAR(inner->width(), 65, kEps);
  EXPECT_NEAR(inner->height(), 50, kEps);
  // Content: outer maps p to 100 + 2 * (10 + p.x), 50 + 2 * (10 + p.y).
  expectBounds(inner->contentBounds(), 100, 50, 230, 150);
  expectBounds(outer->contentBounds(), 100, 50, 230, 150);
  expectBounds(b->contentBounds(), 170, 50, 230, 110);

  // Turning the outer group a quarter about its origin maps (x, y) -> (100 - y', 50 + x').
  outer->rotation = 90;
  expectBounds(outer->contentBounds(), 100 - 100, 50 + 0, 100 - 0, 50 + 130);
}

TEST(DisplayBounds, CircleAndLineBounds) {
  Circle c(10);
  c.x = 50;
  c.y = 60;
  c.xScale = 2;
  c.rotation = 90;  // the long axis now lies vertically
  expectBounds(c.contentBounds(), 40, 40, 60, 80);

  Line l(10, 20, -30, 50);
  EXPECT_DOUBLE_EQ(l.x, 10);
  EXPECT_DOUBLE_EQ(l.y, 20);
  EXPECT_DOUBLE_EQ(l.width(), 40);
  EXPECT_DOUBLE_EQ(l.height(), 30);
  l.anchorX = l.anchorY = 0;  // anchors do not move a line
  expectBounds(l.contentBounds(), -30, 20, 10, 50);
}

TEST(DisplayTransform, LocalToContentAndBackRoundTrip) {
  auto g = newGroup();
  g->x = 300;
  g->y = 200;
  g->rotation = 30;
  g->xScale = 1.5;
  g->yScale = 0.5;
  auto r = newRect(g.get(), 20, -10, 50, 50);
  r->rotation = -75;
  r->xScale = 2;
  Point p = r->localToContent(7, -3);
  Point back = r->contentToLocal(p.x, p.y);
  EXPECT_NEAR(back.x, 7, 1e-9);
  EXPECT_NEAR(back.y, -3, 1e-9);

  // Without rotation the mapping is plain: the group's origin plus its scale.
  g->rotation = 0;
  r->rotation = 0;
  r->xScale = 1;
  Point q = r->localToContent(10, 10);
  EXPECT_NEAR(q.x, 300 + 1.5 * (20 + 10), kEps);
  EXPECT_NEAR(q.y, 200 + 0.5 * (-10 + 10), kEps);
}

TEST(DisplayTransform, ZeroScaleNeverHits) {
  Rect r(100, 100);
  r.xScale = 0;
  EXPECT_FALSE(r.hitTest(0, 0));
}

// ---- Hit testing ----

TEST(DisplayHitTest, RotatedRectHitsInsideItsTurnedBoxOnly) {
  Rect r(200, 20);
  r.x = 500;
  r.y = 500;
  r.rotation = 90;  // now 20 wide and 200 high
  struct P {
    double x, y;
    bool hit;
  };
  const P points[] = {{500, 500, true},  {505, 590, true},  {500, 610, false},
                      {590, 500, false}, {511, 500, false}, {509, 410, true}};
  for (const auto& p : points) EXPECT_EQ(r.hitTest(p.x, p.y), p.hit) << p.x << "," << p.y;

  // At 45 degrees the corners of the axis box lie outside the turned rectangle.
  Rect sq(100, 100);
  sq.rotation = 45;
  EXPECT_TRUE(sq.hitTest(0, 70));
  EXPECT_FALSE(sq.hitTest(45, 45));
}

TEST(DisplayHitTest, CircleHitsInsideTheRadiusNotTheCornersOfItsBox) {
  Circle c(50);
  c.x = 100;
  c.y = 100;
  EXPECT_TRUE(c.hitTest(100, 100));
  EXPECT_TRUE(c.hitTest(149, 100));
  EXPECT_FALSE(c.hitTest(145, 145));  // inside the box, outside the circle
  EXPECT_FALSE(c.hitTest(151, 100));
  c.xScale = 2;  // an ellipse twice as wide
  EXPECT_TRUE(c.hitTest(195, 100));
  EXPECT_FALSE(c.hitTest(100, 151));
}

TEST(DisplayHitTest, InvisibleOrTransparentObjectsMissUnlessHitTestable) {
  auto g = newGroup();
  auto r = newRect(g.get(), 0, 0, 10, 10);
  EXPECT_TRUE(r->hitTest(0, 0));
  EXPECT_TRUE(g->hitTest(0, 0));

  r->isVisible = false;
  EXPECT_FALSE(r->hitTest(0, 0));
  EXPECT_FALSE(g->hitTest(0, 0));
  r->isHitTestable = true;
  EXPECT_TRUE(r->hitTest(0, 0));
  EXPECT_TRUE(g->hitTest(0, 0));

  r->isVisible = true;
  r->isHitTestable = false;
  r->alpha = 0;
  EXPECT_FALSE(r->hitTest(0, 0));

  // An invisible parent hides its children from touches too.
  r->alpha = 1;
  g->isVisible = false;
  EXPECT_FALSE(r->hitTest(0, 0));
  EXPECT_FALSE(g->hitTest(0, 0));
  g->isHitTestable = true;
  EXPECT_TRUE(r->hitTest(0, 0));
}

TEST(DisplayHitTest, GroupHitsWhereAnyChildIsNotBetween) {
  auto g = newGroup();
  g->x = 100;
  newRect(g.get(), 0, 0, 10, 10);
  newCircle(g.get(), 100, 0, 10);
  EXPECT_TRUE(g->hitTest(100, 0));
  EXPECT_TRUE(g->hitTest(200, 5));
  EXPECT_FALSE(g->hitTest(150, 0));  // inside the group's bounds, on no child
}

TEST(DisplayHitTest, LineHitsWithinHalfItsStroke) {
  Line l(0, 0, 100, 0);
  l.strokeWidth = 6;
  EXPECT_TRUE(l.hitTest(50, 2.9));
  EXPECT_FALSE(l.hitTest(50, 3.5));
  EXPECT_FALSE(l.hitTest(104, 0));
}

// ---- Visibility ----

TEST(DisplayVisibility, EffectiveAlphaMultipliesAndVisibilityNeedsTheWholeChain) {
  auto g = newGroup();
  g->alpha = 0.5;
  auto inner = newGroup(g.get());
  inner->alpha = 0.5;
  auto r = newRect(inner.get(), 0, 0, 1, 1);
  r->alpha = 0.8;
  EXPECT_NEAR(r->effectiveAlpha(), 0.2, kEps);
  EXPECT_TRUE(r->visibleOnScreen());
  inner->isVisible = false;
  EXPECT_FALSE(r->visibleOnScreen());
  inner->isVisible = true;
  g->alpha = 0;
  EXPECT_FALSE(r->visibleOnScreen());
  g->alpha = 1;
  r->removeSelf();
  EXPECT_FALSE(r->visibleOnScreen());
}

// ---- Membership and removal ----

TEST(DisplayTree, InsertMovesAChildOutOfItsOldGroup) {
  auto a = newGroup();
  auto b = newGroup();
  auto r = newRect(a.get(), 0, 0, 1, 1);
  b->insert(r);
  EXPECT_EQ(a->numChildren(), 0u);
  EXPECT_EQ(b->numChildren(), 1u);
  EXPECT_EQ(r->parent(), b.get());
  EXPECT_FALSE(r->removed());

  // Inserting again into the same group moves it to the top; insert at an index places it.
  auto s = newRect(b.get(), 0, 0, 1, 1);
  b->insert(r);
  EXPECT_EQ(b->indexOf(r.get()), 1u);
  b->insert(0, r);
  EXPECT_EQ(b->indexOf(r.get()), 0u);
  b->insert(99, r);  // past the end: on top
  EXPECT_EQ(b->indexOf(r.get()), 1u);
  EXPECT_EQ(b->indexOf(a.get()), b->numChildren());
}

TEST(DisplayTree, AGroupCannotGoIntoItsOwnSubtree) {
  auto a = newGroup();
  auto b = newGroup(a.get());
  b->insert(a);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(b->numChildren(), 0u);
  a->insert(a);
  EXPECT_EQ(a->numChildren(), 1u);
}

TEST(DisplayTree, ToFrontAndToBack) {
  auto g = newGroup();
  auto r1 = newRect(g.get(), 0, 0, 1, 1);
  auto r2 = newRect(g.get(), 0, 0, 1, 1);
  auto r3 = newRect(g.get(), 0, 0, 1, 1);
  r1->toFront();
  EXPECT_EQ(g->child(0), r2);
  EXPECT_EQ(g->child(2), r1);
  r3->toBack();
  EXPECT_EQ(g->child(0), r3);
  EXPECT_EQ(g->child(1), r2);
  EXPECT_EQ(g->child(2), r1);
}

TEST(DisplayTree, RemovingAGroupMarksItsWholeSubtree) {
  auto root = newGroup();
  auto g = newGroup(root.get());
  auto inner = newGroup(g.get());
  auto leaf = newCircle(inner.get(), 0, 0, 3);
  std::weak_ptr<Group> weakG = g;
  g->removeSelf();
  EXPECT_EQ(root->numChildren(), 0u);
  EXPECT_TRUE(g->removed());
  EXPECT_TRUE(inner->removed());
  EXPECT_TRUE(leaf->removed());
  EXPECT_EQ(leaf->parent(), inner.get());  // the subtree keeps its shape

  // Removing an object nobody else holds frees it, and its children learn it.
  auto g2 = newGroup(root.get());
  auto kid = newRect(g2.get(), 0, 0, 1, 1);
  std::weak_ptr<Group> weak2 = g2;
  g2.reset();
  root->child(0)->removeSelf();
  EXPECT_TRUE(weak2.expired());
  EXPECT_EQ(kid->parent(), nullptr);
  EXPECT_TRUE(kid->removed());

  // removeAll marks every child.
  auto a = newRect(root.get(), 0, 0, 1, 1);
  auto b = newRect(root.get(), 0, 0, 1, 1);
  root->removeAll();
  EXPECT_TRUE(a->removed() && b->removed());
  EXPECT_EQ(root->numChildren(), 0u);

  // A removed object put back into a group is alive again.
  root->insert(g);
  EXPECT_FALSE(g->removed());
  EXPECT_FALSE(leaf->removed());

  // A group of a class of its own (as a text's lines are) marks its subtree too.
  struct OwnGroup : Group {};
  auto own = std::make_shared<OwnGroup>();
  root->insert(own);
  auto ownLeaf = newRect(own.get(), 0, 0, 1, 1);
  own->removeSelf();
  EXPECT_TRUE(ownLeaf->removed());
}

TEST(DisplayTree, RemovingOneChildKeepsTheOthersInOrder) {
  for (size_t gone = 0; gone < 4; ++gone) {
    SCOPED_TRACE(gone);
    auto g = newGroup();
    std::vector<ObjectPtr> kids;
    for (int i = 0; i < 4; ++i) kids.push_back(newRect(g.get(), 0, 0, 1, 1));
    auto stranger = newRect(nullptr, 0, 0, 1, 1);
    g->remove(stranger.get());  // not a child: nothing changes
    ASSERT_EQ(g->numChildren(), 4u);
    g->remove(kids[gone].get());
    EXPECT_TRUE(kids[gone]->removed());
    EXPECT_EQ(kids[gone]->parent(), nullptr);
    kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(gone));
    ASSERT_EQ(g->numChildren(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(g->child(i), kids[i]);
      EXPECT_FALSE(kids[i]->removed());
    }
  }
}

// ---- Sprites ----

namespace {
std::shared_ptr<ImageSheet> sheetWithoutFile(int frames) {
  return ImageSheet::grid("no/such/sheet.png", 10, 10, frames);
}
}  // namespace

TEST(DisplaySprite, FramesAreSpreadEvenlyOverTheCycleAndTimeScaleSpeedsThemUp) {
  Sprite s(sheetWithoutFile(8), {{"walk", {5, 6, 7, 8}, 400, 0}, {"idle", {1, 2}, 1000, 2}});
  EXPECT_EQ(s.sequence(), "walk");
  EXPECT_FALSE(s.isPlaying());
  s.advance(1000);  // stopped: nothing moves
  EXPECT_EQ(s.frame(), 1);
  EXPECT_EQ(s.sheetFrame(), 5);

  s.play();
  struct Step {
    double dt;
    int frame;
  };
  // 100 ms a frame; the cycle loops forever.
  const Step steps[] = {{99, 1}, {1, 2}, {150, 3}, {100, 4}, {50, 1}, {399.5, 4}, {0.5, 1}};
  for (const auto& st : steps) {
    s.advance(st.dt);
    EXPECT_EQ(s.frame(), st.frame) << "after +" << st.dt;
  }

  // Twice as fast: 50 ms a frame.
  s.setFrame(1);
  s.timeScale = 2;
  s.advance(49);
  EXPECT_EQ(s.frame(), 1);
  s.advance(2);
  EXPECT_EQ(s.frame(), 2);
  s.timeScale = 0.5;  // half speed: 200 ms a frame
  s.advance(150);
  EXPECT_EQ(s.frame(), 2);
  s.advance(60);
  EXPECT_EQ(s.frame(), 3);
  EXPECT_EQ(s.sheetFrame(), 7);

  // pause keeps the frame.
  s.pause();
  s.advance(1000);
  EXPECT_EQ(s.frame(), 3);
}

TEST(DisplaySprite, LoopCountEndsOnTheLastFrameAndSetSequenceKeepsPlayState) {
  Sprite s(sheetWithoutFile(4), {{"walk", {1, 2, 3, 4}, 400, 0}, {"idle", {3, 4}, 1000, 2}});
  s.play();
  s.advance(150);
  s.setSequence("idle");  // first frame, still playing
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.frame(), 1);
  EXPECT_EQ(s.sheetFrame(), 3);
  s.advance(500);
  EXPECT_EQ(s.frame(), 2);
  s.advance(1499);  // 1999 ms of 2 cycles
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.frame(), 2);
  s.advance(10);
  EXPECT_FALSE(s.isPlaying());
  EXPECT_EQ(s.frame(), 2);
  EXPECT_EQ(s.sheetFrame(), 4);
  s.play();  // a finished sequence starts over
  EXPECT_EQ(s.frame(), 1);

  s.setSequence("missing");  // unknown: stays where it is
  EXPECT_EQ(s.sequence(), "idle");
  EXPECT_EQ(s.width(), 10);
}

TEST(DisplaySprite, AdvanceAllSpritesMovesEveryLivePlayingSprite) {
  auto sheet = sheetWithoutFile(4);
  auto a = newSprite(nullptr, sheet, {{"s", {1, 2, 3, 4}, 400, 0}});
  auto b = newSprite(nullptr, sheet, {{"s", {1, 2, 3, 4}, 400, 0}});
  auto gone = newSprite(nullptr, sheet, {{"s", {1, 2, 3, 4}, 400, 0}});
  a->play();
  gone->play();
  gone.reset();  // a freed sprite leaves the registry
  advanceAllSprites(150);
  EXPECT_EQ(a->frame(), 2);
  EXPECT_EQ(b->frame(), 1);  // never started
}

// ---- Scroll view limits without an app ----

TEST(DisplayScrollView, LimitsFollowTheContentAndThePaddings) {
  ScrollView v(200, 100);
  auto item = newRect(nullptr, 0, 0, 300, 500);
  item->anchorX = item->anchorY = 0;
  v.insertContent(item);
  EXPECT_DOUBLE_EQ(v.minScrollX(), -100);
  EXPECT_DOUBLE_EQ(v.minScrollY(), -400);
  v.bottomPadding = 70;
  v.topPadding = -50;
  EXPECT_DOUBLE_EQ(v.minScrollY(), -470);
  EXPECT_DOUBLE_EQ(v.maxScrollY(), -50);
  // Content smaller than the window cannot scroll.
  ScrollView small(200, 100);
  small.insertContent(newRect(nullptr, 10, 10, 20, 20));
  EXPECT_DOUBLE_EQ(small.minScrollY(), 0);
  // The content group's offset is the content position.
  v.scrollToPosition(-30, std::nullopt, 0);
  EXPECT_DOUBLE_EQ(v.contentPosition().x, -30);
  EXPECT_DOUBLE_EQ(v.contentPosition().y, 0);
  // The window is its bounds, centred on x, y.
  v.x = 1000;
  v.y = 500;
  expectBounds(v.contentBounds(), 900, 450, 1100, 550);
  EXPECT_TRUE(v.hitTest(901, 451));
  EXPECT_FALSE(v.hitTest(1101, 500));
  // Content outside the window misses.
  auto child = newRect(nullptr, 150, 50, 20, 20);
  v.insertContent(child);
  EXPECT_TRUE(child->hitTest(900 + 150 - 30, 450 + 50));
  v.scrollToPosition(0, 0, 0);
  // Now at x = 1050, y = 500 ... move it down out of the window: its box lies at y 590..610.
  child->y = 150;
  EXPECT_FALSE(child->hitTest(1050, 600));
}

// ---- With a headless app: images, sheets, masks, buttons, scroll views ----

namespace {

// Writes a w x h PNG filled with one colour, with an optional opaque rectangle on a clear ground.
void writePng(const fs::path& file, int w, int h, Uint32 argb, SDL_Rect* opaqueOnly = nullptr) {
  fs::create_directories(file.parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(s, nullptr);
  SDL_FillRect(s, nullptr, opaqueOnly ? 0 : argb);
  if (opaqueOnly) SDL_FillRect(s, opaqueOnly, argb);
  ASSERT_EQ(IMG_SavePNG(s, file.c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(s);
}

class DisplayApp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("stage_display_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    writePng(dir_ / "image/red.png", 40, 20, 0xFFFF0000);
    // 3 x 2 frames of 10 x 10, each another shade of grey (frame n: 40 * n).
    {
      fs::create_directories(dir_ / "image");
      SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 30, 20, 32, SDL_PIXELFORMAT_ARGB8888);
      for (int n = 0; n < 6; ++n) {
        SDL_Rect r{(n % 3) * 10, (n / 3) * 10, 10, 10};
        Uint32 v = 40u * (n + 1);
        SDL_FillRect(s, &r, 0xFF000000u | (v << 16) | (v << 8) | v);
      }
      IMG_SavePNG(s, (dir_ / "image/sheet.png").c_str());
      SDL_FreeSurface(s);
    }
    // 100 x 100 mask, opaque on x 10..60, y 30..70: its centre lies 15 left of the image's.
    SDL_Rect opaque{10, 30, 50, 40};
    writePng(dir_ / "image/mask.png", 100, 100, 0xFFFFFFFF, &opaque);
    writePng(dir_ / "image/btn.png", 50, 30, 0xFF0000FF);
    writePng(dir_ / "image/btnp.png", 50, 30, 0xFF00FF00);
    AppConfig cfg;
    cfg.headless = true;
    cfg.windowWidth = 960;
    cfg.windowHeight = 540;
    cfg.assetRoot = dir_.string();
    cfg.documentDir = (dir_ / "doc").string();
    cfg.openAudio = false;
    app_ = std::make_unique<App>(cfg);
  }
  void TearDown() override {
    app_.reset();
    fs::remove_all(dir_);
  }
  Group& stageRoot() { return app_->stage(); }

  fs::path dir_;
  std::unique_ptr<App> app_;
};

}  // namespace

TEST_F(DisplayApp, ImagesTakeTheirSizeFromTheFileAndSheetsShareOneTexture) {
  auto img = newImage(&stageRoot(), "image/red.png", 100, 100);
  EXPECT_TRUE(img->loaded());
  EXPECT_EQ(img->width(), 40);
  EXPECT_EQ(img->height(), 20);
  expectBounds(img->contentBounds(), 80, 90, 120, 110);
  img->setSize(80, 10);
  expectBounds(img->contentBounds(), 60, 95, 140, 105);

  auto missing = newImage(&stageRoot(), "image/none.png");
  EXPECT_FALSE(missing->loaded());
  EXPECT_EQ(missing->width(), 0);

  auto sheet = ImageSheet::grid("image/sheet.png", 10, 10, 6);
  ASSERT_EQ(sheet->frameCount(), 6);
  // Row by row from the top left: frame 4 opens the second row.
  EXPECT_EQ(sheet->frame(3).x, 20);
  EXPECT_EQ(sheet->frame(4).x, 0);
  EXPECT_EQ(sheet->frame(4).y, 10);
  auto again = ImageSheet::frames("image/sheet.png", {{0, 0, 5, 7}});
  EXPECT_EQ(sheet->texture(), again->texture());
  EXPECT_EQ(sheet->texture(), newImage(nullptr, "image/sheet.png")->texture());
  auto frameImg = newImage(nullptr, again, 1);
  EXPECT_EQ(frameImg->width(), 5);
  EXPECT_EQ(frameImg->height(), 7);
  auto badFrame = newImage(nullptr, sheet, 7);
  EXPECT_EQ(badFrame->width(), 0);
}

TEST_F(DisplayApp, MaskedGroupClipsHitsToTheMasksOpaqueRectangle) {
  auto g = newGroup(&stageRoot());
  g->x = 500;
  g->y = 500;
  g->setMask("image/mask.png");
  ASSERT_TRUE(g->hasMask());
  // Opaque rectangle in the group: x -40..10, y -20..20 around the origin.
  expectBounds(g->maskContentBounds(), 460, 480, 510, 520);
  auto r = newRect(g.get(), 0, 0, 400, 400);
  int touched = 0;
  r->setTouchHandler([&](const TouchEvent&) { return ++touched, true; });

  struct P {
    double x, y;
    bool hit;
  };
  const P base[] = {{500, 500, true}, {465, 485, true}, {455, 500, false}, {515, 500, false}, {500, 525, false}};
  for (const auto& p : base) EXPECT_EQ(r->hitTest(p.x, p.y), p.hit) << p.x << "," << p.y;

  // Moved and scaled: x -40..10 doubled is -80..20, then 100 right: 520..620.
  g->maskX = 100;
  g->maskScaleX = 2;
  expectBounds(g->maskContentBounds(), 520, 480, 620, 520);
  EXPECT_FALSE(r->hitTest(500, 500));
  EXPECT_TRUE(r->hitTest(615, 500));

  // Through the app: a touch outside the mask reaches nothing.
  app_->tap(500, 500);
  EXPECT_EQ(touched, 0);
  app_->tap(600, 500);
  EXPECT_EQ(touched, 2);  // began and ended
  g->clearMask();
  EXPECT_TRUE(r->hitTest(500, 500));
}

TEST_F(DisplayApp, ButtonIsPressedWhileTheTouchThatBeganOnItIsOverIt) {
  auto b = newButton(&stageRoot(), "image/btn.png", "image/btnp.png", 300, 200);  // x 275..325, y 185..215
  int presses = 0, releases = 0;
  b->onPress = [&] { ++presses; };
  b->onRelease = [&] { ++releases; };
  EXPECT_EQ(b->width(), 50);

  // GIVEN a touch that begins on the button
  app_->injectTouch(TouchPhase::Began, 300, 200);
  EXPECT_TRUE(b->pressed());
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(app_->focus(), b.get());
  // WHEN it slides off and back THEN the button lets go and presses again
  app_->injectTouch(TouchPhase::Moved, 400, 200);
  EXPECT_FALSE(b->pressed());
  app_->injectTouch(TouchPhase::Moved, 310, 210);
  EXPECT_TRUE(b->pressed());
  // WHEN it ends over the button THEN onRelease runs once
  app_->injectTouch(TouchPhase::Ended, 310, 210);
  EXPECT_FALSE(b->pressed());
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(app_->focus(), nullptr);

  // A touch that ends off the button releases nothing.
  app_->injectTouch(TouchPhase::Began, 300, 200);
  app_->injectTouch(TouchPhase::Moved, 500, 500);
  app_->injectTouch(TouchPhase::Ended, 500, 500);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(releases, 1);

  // A touch that begins elsewhere and slides onto the button does not press it.
  app_->injectTouch(TouchPhase::Began, 600, 600);
  app_->injectTouch(TouchPhase::Moved, 300, 200);
  app_->injectTouch(TouchPhase::Ended, 300, 200);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(releases, 1);

  // Disabled: nothing happens; removed from inside onRelease: no crash.
  b->isEnabled = false;
  app_->tap(300, 200);
  EXPECT_EQ(presses, 2);
  b->isEnabled = true;
  b->onRelease = [&] {
    ++releases;
    b->removeSelf();
  };
  app_->tap(300, 200);
  EXPECT_EQ(releases, 2);
  EXPECT_TRUE(b->removed());
}

TEST_F(DisplayApp, ScrollViewFollowsTheFingerWithinItsLimits) {
  auto v = newScrollView(&stageRoot(), 960, 540, 400, 300);  // window x 760..1160, y 390..690
  v->horizontalScrollDisabled = true;
  auto tall = newRect(nullptr, 0, 0, 400, 1000);
  tall->anchorX = tall->anchorY = 0;
  v->insertContent(tall);
  std::vector<TouchPhase> phases;
  v->onScroll = [&](TouchPhase p, double, double) { phases.push_back(p); };

  app_->injectTouch(TouchPhase::Began, 900, 600);
  app_->injectTouch(TouchPhase::Moved, 950, 450);  // 60 up, 50 right
  EXPECT_DOUBLE_EQ(v->contentPosition().x, 0);
  EXPECT_DOUBLE_EQ(v->contentPosition().y, -150);
  app_->injectTouch(TouchPhase::Moved, 950, -2000);  // far past the end: stops at the limit
  EXPECT_DOUBLE_EQ(v->contentPosition().y, -700);
  app_->injectTouch(TouchPhase::Ended, 950, -2000);
  EXPECT_EQ(phases,
            (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Moved, TouchPhase::Moved, TouchPhase::Ended}));

  // Animated scroll: ease-out, there at the end of its time.
  v->scrollToPosition(std::nullopt, -100, 300);
  app_->advance(150);
  double mid = v->contentPosition().y;
  EXPECT_GT(mid, -700);
  EXPECT_LT(mid, -100);
  EXPECT_GT(mid, -400);  // past half the way at half the time
  app_->advance(200);
  EXPECT_NEAR(v->contentPosition().y, -100, 1e-6);

  // The content is clipped to the window: the part scrolled out of it takes no touch.
  int rowTouches = 0;
  tall->setTouchHandler([&](const TouchEvent&) { return ++rowTouches, true; });
  EXPECT_FALSE(tall->hitTest(900, 380));
  EXPECT_TRUE(tall->hitTest(900, 400));
}

TEST_F(DisplayApp, TakeFocusHandsAChildsTouchToTheScrollView) {
  auto v = newScrollView(&stageRoot(), 960, 540, 400, 300);
  v->verticalScrollDisabled = true;
  auto wide = newRect(nullptr, 0, 0, 2000, 300);
  wide->anchorX = wide->anchorY = 0;
  wide->isVisible = false;
  wide->isHitTestable = true;
  v->insertContent(wide);
  auto b = newButton(nullptr, "image/btn.png", "image/btnp.png", 200, 150);  // content centre
  v->insertContent(b);
  int releases = 0;
  b->onRelease = [&] { ++releases; };
  // The button's parent hands a sideways drag to the view (as a list inside a strip does).
  bool handed = false;
  b->setTouchHandler([&, h = b->touchHandler()](const TouchEvent& e) {
    if (e.phase == TouchPhase::Moved && !handed && std::fabs(e.x - e.xStart) > 5) {
      handed = true;
      v->takeFocus(e);
      return true;
    }
    return h(e);
  });

  app_->injectTouch(TouchPhase::Began, 960, 540);
  EXPECT_TRUE(b->pressed());
  app_->injectTouch(TouchPhase::Moved, 950, 540);
  EXPECT_TRUE(handed);
  EXPECT_FALSE(b->pressed());  // the button heard it lost the finger
  EXPECT_EQ(app_->focus(), v.get());
  app_->injectTouch(TouchPhase::Moved, 850, 540);
  EXPECT_DOUBLE_EQ(v->contentPosition().x, -100);  // from where the view took over
  app_->injectTouch(TouchPhase::Ended, 850, 540);
  EXPECT_EQ(releases, 0);
}
