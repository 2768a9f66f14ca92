#include "panels/msg.h"

#include <cctype>

#include "shell/registry.h"
#include "shell/saveNotice.h"
#include "text/libBmf.h"

namespace updraft::msg {

namespace {
// The banner on the screen stack while it is up: it passes every key on to the screen below, whose
// back handler stays in force; its shade follows the visible area.
std::shared_ptr<stage::Screen> gScreen;
std::shared_ptr<stage::Group> gGroup;
std::shared_ptr<stage::Rect> gShade;
TextPtr gText;
stage::TransitionHandle gFade;

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void setShown(bool shown) {
  gGroup->isVisible = shown;
  gGroup->alpha = shown ? 1 : 0;
  if (shown)
    stage::app().screens().push(gScreen);
  else
    gScreen->close();
}
}  // namespace

void load() {
  auto& app = stage::app();
  gGroup = stage::newGroup(&app.stage());
  gScreen = std::make_shared<stage::Screen>();
  gScreen->setPassesKeys(true);
  gScreen->setGroup(gGroup, false);
  // The shade covers the whole visible area and takes every touch and tap while the banner is up.
  gShade = gScreen->addCover(gGroup.get(), {0.2, 0.2, 0.2, 1}, 0.8);

  // A navy band with cyan edges across the visible width, so the text stands on a plate of its
  // own instead of on whatever panel text lies under the shade.
  constexpr double kBandHeight = 140, kEdge = 3;
  const double bandX = global.screenOriginX + global.deviceWidth / 2;
  auto band = stage::newGroup(gGroup.get());
  auto plate = stage::newRect(band.get(), bandX, global.centerY, global.deviceWidth, kBandHeight);
  plate->setFillColor(0.03, 0.05, 0.16, 0.96);
  for (double dy : {-kBandHeight / 2, kBandHeight / 2}) {
    auto edge = stage::newRect(band.get(), bandX, global.centerY + dy, global.deviceWidth, kEdge);
    edge->setFillColor(4.0 / 255, 1, 1);
  }

  TextOptions o;
  o.size = 40;
  o.base = 10;
  o.space = 10;
  o.align = "center";
  gText = libBmf::newText("", libBmf::loadFont("script/bitmapfont/aldo_the_apache_small"), o);
  gText->x = global.centerX;
  gText->y = global.centerY;
  gText->setFillColor(4.0 / 255, 1, 1);
  gGroup->insert(gText);
  setShown(false);

  global.showMsg = [](const MsgOptions& o) { show(o); };
  global.hideMsg = [] { hide(); };
  saveNotice::bannerReady();  // a save that failed while loading is told now
}

void show(const MsgOptions& options) {
  if (!gGroup) return;
  gFade.cancel();
  gText->alpha = 1;
  gText->setText(upper(options.text));
  setShown(true);
  if (options.autoHide) {
    stage::TweenParams p;
    p.alpha = 0.7;
    p.time = 1000;
    auto done = options.completeAuto;
    p.onComplete = [done] {
      if (done) done();
      global.unmessage();
    };
    // Not the banner's own work: a hide during the fade still lets it end and call back.
    gFade = stage::app().transitions().to(gText, p);
  }
}

void hide() {
  if (!gGroup) return;
  gText->alpha = 1;
  gText->setText("");
  setShown(false);
}

bool isShown() { return gGroup && gGroup->isVisible && gGroup->alpha > 0; }

std::shared_ptr<stage::Group> group() { return gGroup; }

TextPtr text() { return gText; }

void unload() {
  if (gScreen) gScreen->close();
  gScreen.reset();
  if (gGroup) gGroup->removeSelf();
  gGroup.reset();
  gShade.reset();
  gText.reset();
  global.showMsg = nullptr;
  global.hideMsg = nullptr;
}

GAME_MODULE(msg, &load, &unload);

}  // namespace updraft::msg
