#include "panels/msg.h"

#include "look/palette.h"
#include "look/textStyles.h"
#include "shell/registry.h"
#include "shell/saveNotice.h"
#include "text/libBmf.h"

namespace updraft::msg {

namespace {
// The banner of this run, kept in the game's context.
struct Banner {
  explicit Banner(GameContext& context) : ctx(context) {}
  GameContext& ctx;
  // On the screen stack while it is up: it passes every key on to the screen below, whose back
  // handler stays in force; its shade follows the visible area.
  std::shared_ptr<stage::Screen> screen;
  std::shared_ptr<stage::Group> group;
  std::shared_ptr<stage::Rect> shade;
  TextPtr text;
  stage::TransitionHandle fade;
};
Banner& banner(GameContext& ctx) { return ctx.part<Banner>(); }

void setShown(Banner& b, bool shown) {
  b.group->isVisible = shown;
  b.group->alpha = shown ? 1 : 0;
  if (shown) b.ctx.app().screens().push(b.screen);
  else b.screen->close();
}
}  // namespace

void load(GameContext& ctx) {
  auto& app = ctx.app();
  Banner& b = banner(ctx);
  b.group = stage::newGroup(&app.stage());
  b.screen = std::make_shared<stage::Screen>();
  b.screen->setPassesKeys(true);
  b.screen->setGroup(b.group, false);
  // The shade covers the whole visible area and takes every touch and tap while the banner is up.
  b.shade = b.screen->addCover(b.group.get(), {0.2, 0.2, 0.2, 1}, 0.8);

  // A navy band with cyan edges across the visible width, so the text stands on a plate of its
  // own instead of on whatever panel text lies under the shade.
  constexpr double kBandHeight = 140, kEdge = 3;
  const double bandX = ctx.screenOriginX + ctx.deviceWidth / 2;
  auto band = stage::newGroup(b.group.get());
  auto plate = stage::newRect(band.get(), bandX, ctx.centerY, ctx.deviceWidth, kBandHeight);
  plate->setFillColor(0.03, 0.05, 0.16, 0.96);
  for (double dy : {-kBandHeight / 2, kBandHeight / 2}) {
    auto edge = stage::newRect(band.get(), bandX, ctx.centerY + dy, ctx.deviceWidth, kEdge);
    palette::paint(*edge, palette::kCyan);
  }

  TextOptions o;
  o.size = 40;
  o.base = 10;
  o.space = 10;
  o.align = "center";
  b.text = libBmf::newText("", libBmf::loadFont(ctx, "script/bitmapfont/aldo_the_apache_small"), o);
  b.text->x = ctx.centerX;
  b.text->y = ctx.centerY;
  palette::paint(*b.text, palette::kCyan);
  b.group->insert(b.text);
  setShown(b, false);

  ctx.showMsg = [&ctx](const MsgOptions& o) { show(ctx, o); };
  ctx.hideMsg = [&ctx] { hide(ctx); };
  saveNotice::bannerReady(ctx);  // a save that failed while loading is told now
}

void show(GameContext& ctx, const MsgOptions& options) {
  Banner& b = banner(ctx);
  if (!b.group) return;
  b.fade.cancel();
  b.text->alpha = 1;
  b.text->setText(upper(options.text));
  setShown(b, true);
  if (options.autoHide) {
    stage::TweenParams p;
    p.alpha = 0.7;
    p.time = 1000;
    auto done = options.completeAuto;
    p.onComplete = [done, &ctx] {
      if (done) done();
      ctx.unmessage();
    };
    // Not the banner's own work: a hide during the fade still lets it end and call back.
    b.fade = ctx.app().transitions().to(b.text, p);
  }
}

void hide(GameContext& ctx) {
  Banner& b = banner(ctx);
  if (!b.group) return;
  b.text->alpha = 1;
  b.text->setText("");
  setShown(b, false);
}

bool isShown(GameContext& ctx) {
  const Banner& b = banner(ctx);
  return b.group && b.group->isVisible && b.group->alpha > 0;
}

std::shared_ptr<stage::Group> group(GameContext& ctx) { return banner(ctx).group; }

TextPtr text(GameContext& ctx) { return banner(ctx).text; }

GAME_MODULE(msg, &load);

}  // namespace updraft::msg
