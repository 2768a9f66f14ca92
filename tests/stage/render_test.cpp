// Renderer: a headless screenshot of a scene with every kind of display object, checked pixel by
// pixel at known points; letterboxing into an output of another shape; a window's screenshot.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "stage/app.h"
#include "stage/display.h"
#include "stage/render.h"
#include "screenshot.h"

using namespace stage;
namespace fs = std::filesystem;
using stage_test::near;
using stage_test::Rgb;
using stage_test::Shot;

namespace {

void writePng(const fs::path& file, int w, int h, Uint32 argb, const SDL_Rect* opaqueOnly = nullptr) {
  fs::create_directories(file.parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(s, nullptr, opaqueOnly ? 0 : argb);
  if (opaqueOnly) SDL_FillRect(s, opaqueOnly, argb);
  IMG_SavePNG(s, file.c_str());
  SDL_FreeSurface(s);
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("stage_render_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    writePng(dir_ / "image/red.png", 40, 20, 0xFFFF0000);
    fs::create_directories(dir_ / "image");
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 30, 20, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int n = 0; n < 6; ++n) {  // frame n + 1 is grey 40 * (n + 1)
      SDL_Rect r{(n % 3) * 10, (n / 3) * 10, 10, 10};
      Uint32 v = 40u * (n + 1);
      SDL_FillRect(s, &r, 0xFF000000u | (v << 16) | (v << 8) | v);
    }
    IMG_SavePNG(s, (dir_ / "image/sheet.png").c_str());
    SDL_FreeSurface(s);
    SDL_Rect opaque{10, 30, 50, 40};  // centre 15 left of the image's centre
    writePng(dir_ / "image/mask.png", 100, 100, 0xFFFFFFFF, &opaque);
    writePng(dir_ / "image/btn.png", 50, 30, 0xFF0000FF);
    writePng(dir_ / "image/btnp.png", 50, 30, 0xFF00FF00);
  }
  void TearDown() override {
    app_.reset();
    fs::remove_all(dir_);
  }
  void makeApp(int w, int h, bool headless = true) {
    AppConfig cfg;
    cfg.headless = headless;
    cfg.windowWidth = w;
    cfg.windowHeight = h;
    cfg.assetRoot = dir_.string();
    cfg.documentDir = (dir_ / "doc").string();
    cfg.openAudio = false;
    app_ = std::make_unique<App>(cfg);
  }
  fs::path shotPath() const { return dir_ / "shot.png"; }

  fs::path dir_;
  std::unique_ptr<App> app_;
};

}  // namespace

TEST_F(RenderTest, EveryKindOfObjectLandsWhereAndHowItShould) {
  makeApp(960, 540);  // content scale 0.5
  Group* root = &app_->stage();

  auto img = newImage(root, "image/red.png", 200, 150);
  img->setSize(200, 100);
  auto frame = newImage(root, ImageSheet::grid("image/sheet.png", 10, 10, 6), 5, 500, 150);
  frame->setSize(100, 100);
  frame->setFillColor(1, 0.5, 0.5);  // tint: grey 200 -> (200, 100, 100)
  auto sprite = newSprite(root, ImageSheet::grid("image/sheet.png", 10, 10, 6), {{"blink", {2, 6}, 1000, 0}});
  sprite->x = 800;
  sprite->y = 150;
  sprite->xScale = sprite->yScale = 10;
  sprite->play();
  auto rect = newRect(root, 1100, 150, 200, 100);
  rect->setFillColor(0, 0, 1);
  auto outline = newRect(root, 1500, 200, 300, 200);
  outline->setFillColor(0, 0, 0, 0);
  outline->setStrokeColor(1, 1, 0);
  outline->strokeWidth = 20;
  auto circle = newCircle(root, 200, 450, 80);
  circle->setFillColor(0, 1, 0);
  circle->setStrokeColor(1, 1, 1);
  circle->strokeWidth = 10;
  auto line = newLine(root, 400, 400, 700, 400);
  line->setStrokeColor(1, 0, 1);
  line->strokeWidth = 20;
  auto under = newRect(root, 1000, 450, 200, 200);
  under->setFillColor(1, 0, 0);
  auto glow = newCircle(root, 1000, 450, 60);
  glow->setFillColor(0, 1, 0);
  glow->blendMode = BlendMode::Add;
  auto masked = newGroup(root);
  masked->x = 1400;
  masked->y = 450;
  masked->setMask("image/mask.png");
  masked->maskScaleX = masked->maskScaleY = 2;  // clip: x 1320..1420, y 410..490
  newRect(masked.get(), 0, 0, 400, 400);
  auto button = newButton(root, "image/btn.png", "image/btnp.png", 1700, 450);
  button->xScale = button->yScale = 2;
  auto pressed = newButton(root, "image/btn.png", "image/btnp.png", 1700, 600);
  pressed->xScale = pressed->yScale = 2;
  pressed->setPressed(true);
  auto view = newScrollView(root, 300, 800, 300, 200);  // window x 150..450, y 700..900
  auto page = newRect(nullptr, 0, 0, 300, 600);
  page->anchorX = page->anchorY = 0;
  page->setFillColor(0, 1, 1);
  view->insertContent(page);
  view->scrollToPosition(std::nullopt, -100, 0);
  auto half = newRect(root, 700, 800, 100, 100);
  half->alpha = 0.5;
  auto turned = newRect(root, 1000, 800, 200, 20);
  turned->rotation = 90;
  turned->setFillColor(1, 0.5, 0);
  auto hidden = newRect(root, 1300, 800, 100, 100);
  hidden->isVisible = false;
  auto clear = newRect(root, 1500, 800, 100, 100);
  clear->alpha = 0;
  auto hiddenGroup = newGroup(root);
  hiddenGroup->isVisible = false;
  newRect(hiddenGroup.get(), 1700, 800, 100, 100);

  app_->advance(600);  // the sprite's second frame (sheet frame 6) shows from 500 ms
  ASSERT_TRUE(app_->screenshot(shotPath().string()));
  Shot shot(shotPath());
  ASSERT_TRUE(shot.ok());
  ASSERT_EQ(shot.width(), 960);
  ASSERT_EQ(shot.height(), 540);
  auto px = [&](double cx, double cy) { return shot.at(int(cx * 0.5), int(cy * 0.5)); };
  const Rgb black{0, 0, 0};

  struct Probe {
    const char* what;
    double x, y;
    Rgb want;
  };
  const Probe probes[] = {
      {"image stretched by setSize", 120, 110, {255, 0, 0}},
      {"image edge", 290, 190, {255, 0, 0}},
      {"beside the image", 320, 150, black},
      {"tinted sheet frame", 500, 150, {200, 100, 100}},
      {"sprite on its second frame", 800, 150, {240, 240, 240}},
      {"filled rect", 1100, 150, {0, 0, 255}},
      {"rect outline", 1350, 200, {255, 255, 0}},
      {"outline's hollow inside", 1500, 200, black},
      {"circle fill", 200, 450, {0, 255, 0}},
      {"circle stroke", 200, 450 - 80, {255, 255, 255}},
      {"outside the circle in its box", 265, 515, black},
      {"thick line", 550, 400, {255, 0, 255}},
      {"beside the line", 550, 430, black},
      {"additive circle over red", 1000, 450, {255, 255, 0}},
      {"red beside the additive circle", 1080, 530, {255, 0, 0}},
      {"masked group inside the clip", 1340, 450, {255, 255, 255}},
      {"masked group right of the clip", 1440, 450, black},
      {"masked group above the clip", 1340, 395, black},
      {"button, normal image", 1700, 450, {0, 0, 255}},
      {"button, pressed image", 1700, 600, {0, 255, 0}},
      {"scroll view content inside the window", 300, 880, {0, 255, 255}},
      {"scroll view content below the window", 300, 920, black},
      {"half transparent rect", 700, 800, {128, 128, 128}},
      {"rotated rect, long axis down", 1000, 880, {255, 128, 0}},
      {"rotated rect, not across", 1080, 800, black},
      {"invisible rect", 1300, 800, black},
      {"transparent rect", 1500, 800, black},
      {"child of a hidden group", 1700, 800, black},
  };
  for (const auto& p : probes) EXPECT_TRUE(near(px(p.x, p.y), p.want)) << p.what;

  // A later frame draws the changed scene: the sprite goes back to frame 2 and the view scrolls.
  app_->advance(500);
  view->scrollToPosition(std::nullopt, 0, 0);
  ASSERT_TRUE(app_->screenshot(shotPath().string()));
  Shot later(shotPath());
  EXPECT_TRUE(near(later.at(400, 75), {80, 80, 80}));
  EXPECT_TRUE(near(later.at(150, 355), {0, 255, 255}));
}

TEST_F(RenderTest, LetterboxCentresTheContentAndDrawsIntoTheStrips) {
  makeApp(1000, 540);  // scale min(1000 / 1920, 540 / 1080) = 0.5, 20 pixel strips left and right
  ASSERT_EQ(app_->renderer().outputWidth(), 1000);
  auto left = newRect(&app_->stage(), 0, 540, 20, 20);  // centred on the content's left edge
  left->setFillColor(1, 0, 0);
  auto inStrip = newRect(&app_->stage(), -30, 100, 20, 20);
  inStrip->setFillColor(0, 1, 0);
  auto right = newRect(&app_->stage(), 1920, 540, 20, 20);
  right->setFillColor(0, 0, 1);
  ASSERT_TRUE(app_->screenshot(shotPath().string()));
  Shot shot(shotPath());
  ASSERT_TRUE(shot.ok());
  EXPECT_TRUE(near(shot.at(22, 270), {255, 0, 0}));
  EXPECT_TRUE(near(shot.at(17, 270), {255, 0, 0}));  // half of it lies in the strip
  EXPECT_TRUE(near(shot.at(5, 50), {0, 255, 0}));
  EXPECT_TRUE(near(shot.at(978, 270), {0, 0, 255}));
  EXPECT_TRUE(near(shot.at(500, 10), {0, 0, 0}));
  EXPECT_TRUE(near(shot.at(999, 539), {0, 0, 0}));
}

TEST_F(RenderTest, TexturesAreDecodedOncePerPathAndOpaqueRectsMeasured) {
  makeApp(192, 108);
  Renderer& r = app_->renderer();
  auto a = r.texture("image/red.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, r.texture("image/red.png"));
  EXPECT_EQ(a->width(), 40);
  EXPECT_EQ(r.texture("image/none.png"), nullptr);
  Bounds o = r.opaqueRect("image/mask.png");
  EXPECT_DOUBLE_EQ(o.xMin, 10);
  EXPECT_DOUBLE_EQ(o.yMin, 30);
  EXPECT_DOUBLE_EQ(o.xMax, 60);
  EXPECT_DOUBLE_EQ(o.yMax, 70);
  Bounds full = r.opaqueRect("image/red.png");
  EXPECT_DOUBLE_EQ(full.width(), 40);
  EXPECT_DOUBLE_EQ(full.height(), 20);

  // An image may outlive the app and its renderer: its texture is released, not freed twice.
  auto keep = newImage(nullptr, "image/red.png");
  app_.reset();
  EXPECT_FALSE(keep->texture()->live());
}

TEST_F(RenderTest, WindowScreenshotShowsTheLastFrame) {
  makeApp(480, 270, /*headless=*/false);
  if (app_->renderer().outputWidth() == 0) GTEST_SKIP() << "no window could be made";
  auto r = newRect(&app_->stage(), 960, 540, 400, 400);
  r->setFillColor(1, 0.5, 0);
  ASSERT_TRUE(app_->screenshot(shotPath().string()));
  Shot shot(shotPath());
  ASSERT_TRUE(shot.ok());
  EXPECT_TRUE(near(shot.at(240, 135), {255, 128, 0}));
  EXPECT_TRUE(near(shot.at(5, 5), {0, 0, 0}));
}

// A frame of images of several files, sheet frames, rectangles, outlined circles and lines: batched,
// runs of one blend mode go out as one submission; unbatched, every change of texture is one. Both
// pictures are the same within rounding.
TEST_F(RenderTest, BatchedFrameIsFewSubmissionsAndTheSamePicture) {
  makeApp(960, 540);
  Group* root = &app_->stage();
  auto sheet = ImageSheet::grid("image/sheet.png", 10, 10, 6);
  for (int k = 0; k < 8; ++k) {
    double x = 100 + k * 220;
    newImage(root, "image/red.png", x, 100);
    auto r = newRect(root, x, 250, 60, 40);
    r->setFillColor(0.2, 0.4, 0.9);
    r->setStrokeColor(1, 1, 0);
    r->strokeWidth = 4;
    newImage(root, sheet, 1 + k % 6, x, 400)->setSize(60, 60);
    auto c = newCircle(root, x, 550, 40);
    c->setFillColor(0.9, 0.3, 0.1, 0.8);
    c->setStrokeColor(0.1, 1, 0.3);
    c->strokeWidth = 6;
    newImage(root, k % 2 ? "image/btn.png" : "image/btnp.png", x, 700)->rotation = 10 * k;
    auto l = newLine(root, x - 50, 850, x + 50, 900);
    l->setStrokeColor(1, 1, 1);
    l->strokeWidth = 5;
  }
  Renderer& r = app_->renderer();
  r.draw(*root);
  EXPECT_EQ(r.lastDrawCalls(), 1);
  // An additive object in between splits the run: before, it, after.
  auto glow = newCircle(root, 960, 540, 100);
  glow->blendMode = BlendMode::Add;
  root->insert(root->numChildren() / 2, glow);
  r.draw(*root);
  EXPECT_EQ(r.lastDrawCalls(), 3);

  ASSERT_TRUE(app_->screenshot((dir_ / "batched.png").string()));
  r.setBatching(false);
  r.draw(*root);
  EXPECT_GT(r.lastDrawCalls(), 40);
  ASSERT_TRUE(app_->screenshot((dir_ / "unbatched.png").string()));
  Shot batched(dir_ / "batched.png"), unbatched(dir_ / "unbatched.png");
  stage_test::PictureDiff d = stage_test::compare(batched, unbatched, 4);
  EXPECT_EQ(d.over, 0) << "largest difference " << d.maxDiff;
}

// Packed next to each other on a page, images drawn enlarged, shrunk and turned show none of
// their neighbours' pixels; an image larger than the small ones' limit goes onto a page that has
// room for it, and one that no page can hold gets a texture of its own.
TEST_F(RenderTest, PackedImagesShowNoNeighbourAndLargeOnesStandAlone) {
  writePng(dir_ / "image/green.png", 16, 16, 0xFF00FF00);
  writePng(dir_ / "image/blue.png", 16, 16, 0xFF0000FF);
  writePng(dir_ / "image/wide.png", 1100, 10, 0xFFFFFFFF);
  writePng(dir_ / "image/wider.png", 4100, 10, 0xFFFFFFFF);
  makeApp(960, 540);
  Group* root = &app_->stage();
  auto red = newImage(root, "image/red.png", 300, 300);
  auto green = newImage(root, "image/green.png", 900, 500);
  auto blue = newImage(root, "image/blue.png", 1500, 300);
  green->xScale = green->yScale = 23.3;
  red->xScale = 0.37;
  red->yScale = 0.61;
  blue->rotation = 33;
  blue->xScale = blue->yScale = 9.7;
  app_->renderer().draw(*root);
  EXPECT_EQ(app_->renderer().lastDrawCalls(), 1);
  ASSERT_TRUE(app_->screenshot(shotPath().string()));
  Shot shot(shotPath());
  ASSERT_TRUE(shot.ok());
  // Every pixel of the enlarged green image is green (its border too), and of the blue one blue
  // or background black (its turned edge); none carries red or the other's colour.
  Bounds g = green->contentBounds(), b = blue->contentBounds();
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      double cx = x * 2 + 1, cy = y * 2 + 1;  // content scale 0.5
      Rgb p = shot.at(x, y);
      // Inside by more than one output pixel (the rasteriser decides the edge pixels themselves).
      if (cx > g.xMin + 3 && cx < g.xMax - 3 && cy > g.yMin + 3 && cy < g.yMax - 3) {
        ASSERT_TRUE(near(p, {0, 255, 0}, 0)) << "green image at " << x << "," << y;
      } else if (cx > b.xMin && cx < b.xMax && cy > b.yMin && cy < b.yMax) {
        ASSERT_EQ(p.r, 0) << "blue image at " << x << "," << y;
        ASSERT_EQ(p.g, 0) << "blue image at " << x << "," << y;
      }
    }
  newImage(root, "image/wide.png", 960, 900);
  app_->renderer().draw(*root);
  EXPECT_EQ(app_->renderer().lastDrawCalls(), 1);
  newImage(root, "image/wider.png", 960, 950);
  app_->renderer().draw(*root);
  EXPECT_EQ(app_->renderer().lastDrawCalls(), 2);
}

// A texture of its own that no image has used for half a second is given back (an image asking
// for the file later loads it again); one still in use, or unused for less, is kept.
TEST_F(RenderTest, ATextureNoImageUsesIsGivenBackAfterAWhile) {
  writePng(dir_ / "image/wider.png", 4100, 10, 0xFFFFFFFF);
  makeApp(960, 540);
  Group* root = &app_->stage();
  auto kept = newImage(root, "image/wider.png", 960, 100);
  std::weak_ptr<Texture> texture = kept->texture();
  app_->advance(6000);
  EXPECT_FALSE(texture.expired()) << "in use";
  kept->removeSelf();
  kept.reset();
  app_->advance(250);
  EXPECT_FALSE(texture.expired()) << "unused for a quarter of a second only";
  app_->advance(1000);
  EXPECT_TRUE(texture.expired());
  auto again = newImage(root, "image/wider.png", 960, 540);
  EXPECT_TRUE(again->loaded());
  ASSERT_TRUE(app_->screenshot(shotPath().string()));
  Shot shot(shotPath());
  ASSERT_TRUE(shot.ok());
  EXPECT_TRUE(near(shot.at(480, 270), {255, 255, 255}));
}

// Geometry wholly outside the output (or outside a clip) is not submitted at all, while anything
// reaching in from beyond an edge, by a corner or a ring's rim, still shows.
TEST_F(RenderTest, GeometryBeyondTheEdgesIsLeftOutButWhatReachesInShows) {
  makeApp(960, 540);  // content scaled by one half
  Group* root = &app_->stage();
  Renderer& r = app_->renderer();

  auto far = newGroup(root);
  newRect(far.get(), -500, 540, 100, 40)->setFillColor(1, 0, 0);
  auto ring = newCircle(far.get(), 960, 1300, 60);
  ring->setStrokeColor(0, 1, 0);
  ring->strokeWidth = 20;
  newLine(far.get(), 2100, 100, 2400, 100)->strokeWidth = 10;
  newImage(far.get(), "image/red.png", 960, -200)->rotation = 45;
  auto clipped = newGroup(root);
  clipped->x = 1400;
  clipped->y = 450;
  clipped->setMask("image/mask.png");
  clipped->maskScaleX = clipped->maskScaleY = 2;  // clip: x 1320..1420, y 410..490
  newRect(clipped.get(), -300, 0, 40, 40);        // on screen, but left of the clip
  r.draw(*root);
  EXPECT_EQ(r.lastDrawCalls(), 0);

  far->removeSelf();
  clipped->removeSelf();
  newRect(root, -20, 540, 100, 40)->setFillColor(1, 0, 0);  // x -70..30
  auto rim = newCircle(root, 960, 1110, 60);                // rim 1040..1060 above the centre
  rim->setFillColor(0, 0, 0, 0);
  rim->setStrokeColor(0, 1, 0);
  rim->strokeWidth = 20;
  auto line = newLine(root, -200, 200, 100, 200);
  line->setStrokeColor(0, 0, 1);
  line->strokeWidth = 10;
  auto corner = newImage(root, "image/red.png", 1930, 560);  // turned: a corner pokes in
  corner->rotation = 45;
  ASSERT_TRUE(app_->screenshot(shotPath().string()));
  Shot shot(shotPath());
  ASSERT_TRUE(shot.ok());
  EXPECT_TRUE(near(shot.at(5, 270), {255, 0, 0}));
  EXPECT_TRUE(near(shot.at(480, 525), {0, 255, 0}));
  EXPECT_TRUE(near(shot.at(20, 100), {0, 0, 255}));
  EXPECT_TRUE(near(shot.at(958, 280), {255, 0, 0}));
}

// A PNG whose header reads well but whose pixels are cut short is found out only on the decoding
// thread: it takes its place and size, draws nothing, and the pictures around it are unharmed.
TEST_F(RenderTest, AnImageCutShortDrawsNothingAndSparesItsNeighbours) {
  {
    std::ifstream in(dir_ / "image/red.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir_ / "image/cut.png", std::ios::binary) << bytes.substr(0, 60);
  }
  makeApp(192, 108);  // content scaled by a tenth
  Group* root = &app_->stage();
  newRect(root, 960, 540, 1920, 1080)->setFillColor(0, 1, 0);
  auto cut = newImage(root, "image/cut.png", 500, 540);
  cut->setSize(400, 400);
  newImage(root, "image/red.png", 1400, 540)->setSize(400, 400);
  EXPECT_TRUE(cut->loaded());
  ASSERT_TRUE(app_->screenshot(shotPath().string()));
  Shot shot(shotPath());
  ASSERT_TRUE(shot.ok());
  EXPECT_TRUE(near(shot.at(50, 54), {0, 255, 0}));
  EXPECT_TRUE(near(shot.at(140, 54), {255, 0, 0}));
}

// In a tiny output most shapes cover no whole pixel, and the software renderer, which truncates
// corners and sizes to whole pixels, draws many of them as nothing; those are left out before they
// reach it. Shapes of every kind at sizes about a pixel, at many fractions of a pixel, drawn so:
// the same picture as the reference path that hands every shape to the renderer.
TEST_F(RenderTest, ShapesTooSmallToDrawAreLeftOutAndTheSameTinyPictureShows) {
  makeApp(64, 36);  // content scaled by a thirtieth
  Group* root = &app_->stage();
  auto sheet = ImageSheet::grid("image/sheet.png", 10, 10, 6);
  for (int k = 0; k < 36; ++k) {
    double x = 20 + k * 52.7, s = 0.25 + (k % 9) * 0.35;  // sizes a quarter of a pixel to 3 pixels
    auto img = newImage(root, "image/red.png", x, 40 + (k % 5) * 3.1);
    img->xScale = s * 0.8;
    img->yScale = s * 1.3;
    auto turned = newImage(root, "image/btn.png", x + 9, 160);
    turned->xScale = turned->yScale = s * 0.6;
    turned->rotation = 7 * k;
    auto mirrored = newImage(root, sheet, 1 + k % 6, x + 4, 280);
    mirrored->setSize(25 * s, 25 * s);
    mirrored->xScale = -1;
    auto flat = newRect(root, x + 13, 400 + k % 7, 30 * s, 12 * s);
    flat->setFillColor(0.2, 0.4, 0.9);
    auto outline = newRect(root, x, 520, 40 * s, 40 * s);
    outline->setFillColor(0, 0, 0, 0);
    outline->setStrokeColor(1, 1, 0);
    outline->strokeWidth = 3 + k % 4;
    auto ring = newCircle(root, x + 7, 660 + (k % 3) * 9.7, 6 + 14 * s);
    ring->setFillColor(0.9, 0.3, 0.1, k % 2);
    ring->setStrokeColor(0.1, 1, 0.3);
    ring->strokeWidth = 2 + k % 5 * 4;
    auto line = newLine(root, x - 15, 800 + k % 4 * 5, x + 20 * s, 830 + 11 * s);
    line->setStrokeColor(1, 1, 1);
    line->strokeWidth = 4 + 8 * s;
    auto glow = newCircle(root, x + 3.3, 960, 4 + 12 * s);
    glow->setFillColor(1, 0.2, 1);
    glow->blendMode = BlendMode::Add;
  }
  ASSERT_TRUE(app_->screenshot((dir_ / "batched.png").string()));
  app_->renderer().setBatching(false);
  ASSERT_TRUE(app_->screenshot((dir_ / "unbatched.png").string()));
  Shot batched(dir_ / "batched.png"), unbatched(dir_ / "unbatched.png");
  ASSERT_TRUE(batched.ok());
  long lit = 0;
  for (int y = 0; y < batched.height(); ++y)
    for (int x = 0; x < batched.width(); ++x) {
      Rgb p = batched.at(x, y);
      lit += p.r + p.g + p.b > 0;
    }
  EXPECT_GT(lit, 300);  // of 2,304: the shapes that do cover pixels are there
  stage_test::PictureDiff d = stage_test::compare(batched, unbatched, 4);
  EXPECT_EQ(d.over, 0) << "largest difference " << d.maxDiff << " within x " << d.minX << ".." << d.maxX << ", y "
                       << d.minY << ".." << d.maxY;
}

// A photo without alpha too large for the atlas (a texture of its own, like the background)
// drawn at full opacity is copied over what is below instead of blended with it; at part opacity,
// or added, it is still blended. Either way the same picture as the reference path, which blends
// everything.
TEST_F(RenderTest, AnOpaquePhotoCoversWhatIsBelowAsIfBlended) {
  {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1030, 48, 24, SDL_PIXELFORMAT_RGB24);
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x) {
        Uint8* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 3;
        p[0] = Uint8(x / 4), p[1] = Uint8(y * 5), p[2] = 200;
      }
    IMG_SaveJPG(s, (dir_ / "image/photo.jpg").c_str(), 95);
    SDL_FreeSurface(s);
  }
  makeApp(480, 270);  // content scaled by a quarter
  Group* root = &app_->stage();
  newRect(root, 960, 540, 1920, 1080)->setFillColor(1, 0, 0);
  const double alphas[] = {1, 1, 0.5, 1};
  for (int k = 0; k < 4; ++k) {
    auto photo = newImage(root, "image/photo.jpg", 240 + k * 480, 540);
    photo->setSize(400, 700);
    photo->alpha = alphas[k];
    if (k == 1) photo->setFillColor(0.5, 1, 0.8);  // tinted
    if (k == 3) photo->blendMode = BlendMode::Add;
  }
  ASSERT_TRUE(app_->screenshot((dir_ / "batched.png").string()));
  app_->renderer().setBatching(false);
  ASSERT_TRUE(app_->screenshot((dir_ / "unbatched.png").string()));
  Shot batched(dir_ / "batched.png"), unbatched(dir_ / "unbatched.png");
  ASSERT_TRUE(batched.ok());
  EXPECT_GT(batched.at(300, 135).r, 150);  // the half-opaque photo lets the red through
  EXPECT_LT(batched.at(60, 135).r, 150);   // the opaque one does not
  stage_test::PictureDiff d = stage_test::compare(batched, unbatched, 1);
  EXPECT_EQ(d.over, 0) << "largest difference " << d.maxDiff << " within x " << d.minX << ".." << d.maxX << ", y "
                       << d.minY << ".." << d.maxY;
}
