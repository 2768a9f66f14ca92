// The menu's option page (music and sound switches, key configuration, credits) and credits page.
#include "input/keyControler.h"
#include "look/palette.h"
#include "menu/menu.h"
#include "menu/menuTexts.h"
#include "shell/context.h"
#include "shell/levelData.h"

namespace updraft {

namespace {
constexpr double kRowGap = 120;
constexpr double kKeysAfterConfigMs = 300;

// Row r (1..4) of the option page, relative to the page's centre.
double optionRowY(int row) { return (row - 2.5) * kRowGap; }
}  // namespace

// The order of these six calls fixes the indices used elsewhere: nextIndex and the page's OK
// handling count musicon as 1, soundon 2, musicoff 3, soundoff 4, conf 5 and credits 6. A button
// added in between would shift them.
void MenuScene::buildOptionPage() {
  musicon = addPageButton(3, "musicon", [this] { onMusicOff(); });
  soundon = addPageButton(3, "soundon", [this] { onSoundOff(); });
  musicoff = addPageButton(3, "musicoff", [this] { onMusicOn(); });
  soundoff = addPageButton(3, "soundoff", [this] { onSoundOn(); });
  btnconfig = addPageButton(3, "conf", [this] { onConfigKey(); });
  credits = addPageButton(3, "credits", [this] { onCredits(); });
  // Both buttons of a switch share a row, so six buttons fill four rows. optionRowY puts rows 1 to
  // 4 at -180, -60, 60 and 180 around the page's centre.
  const int rows[6] = {1, 2, 1, 2, 3, 4};
  for (int i = 0; i < 6; ++i) {
    pages[3].arrButton[i]->x = 0;
    pages[3].arrButton[i]->y = optionRowY(rows[i]);
  }
  updateSwitchRows();
}

void MenuScene::buildCreditsPage() {
  auto* page = pages[4].group.get();
  TextOptions o;
  o.size = 35;
  o.base = 20;
  o.space = 30;
  o.align = "center";
  auto version = libBmf::newText(std::string("VERSION ") + GameVersion + " FOR GAMEPAD", fonts(ctx_).mainSmall, o);
  palette::paint(*version, palette::kAmber);
  version->x = ctx_.centerX;
  version->y = ctx_.centerY - 150;
  page->insert(version);
  creditLines.push_back(version);

  static const char* const lines[] = {"COPYRIGHT 2025 UPDRAFT TEAM", "DEVELOPED AND PUBLISHED BY UPDRAFT TEAM",
                                      "ALL RIGHTS RESERVED", "WWW.UPDRAFTGAME.EXAMPLE"};
  o.size = 25;
  for (int k = 2; k <= 5; ++k) {
    auto t = libBmf::newText(lines[k - 2], fonts(ctx_).mainSmall, o);
    palette::paint(*t, palette::kAmber);
    t->x = ctx_.centerX;
    t->y = ctx_.centerY + 20 + 75 * (k - 2);
    page->insert(t);
    creditLines.push_back(t);
  }
}

// Shows exactly one button of each pair. It reads the stored settings, as nextIndex does, so the
// highlight steps to the button that shows; the setters must therefore run before it.
void MenuScene::updateSwitchRows() {
  const bool music = levelData::getMusic(ctx_), sound = levelData::getSound(ctx_);
  musicon->isVisible = music;
  musicoff->isVisible = !music;
  soundon->isVisible = sound;
  soundoff->isVisible = !sound;
}

// ---- switches ----

void MenuScene::onMusicOff() {
  levelData::setMusic(ctx_, false);
  updateSwitchRows();
  ctx_.app().audio().stop(1);
}

void MenuScene::onSoundOff() {
  levelData::setSound(ctx_, false);
  updateSwitchRows();
  ctx_.app().audio().stop(1);
}

void MenuScene::onMusicOn() {
  levelData::setMusic(ctx_, true);
  updateSwitchRows();
  // The sound gate lets it sound only when sound is on as well.
  playMenuMusic();
}

void MenuScene::onSoundOn() {
  levelData::setSound(ctx_, true);
  updateSwitchRows();
  playMenuMusic();
}

// ---- key configuration from the option page ----

void MenuScene::onConfigKey() {
  // An OK press has already started the 2 s hold in pageKey before it gets here; left running, it
  // would open the prompt over the set-up screen.
  cancelHold();
  setHelp("");
  setHint(false);
  showPage(3, false);
  pages[3].back->alpha = 0;
  hideHighlight();
  stopRepeat();
  keyControler::SetUpOptions o;
  // Going back has to remove the set-up screen here, while completion only restores the page.
  o.onBack = [this] {
    keyControler::remove(ctx_);
    restoreOptionPage();
  };
  o.onComplete = ([this] { restoreOptionPage(); });
  keyControler::setUp(ctx_, o);
}

// What follows the key-configuration screen opened here, however it ended.
void MenuScene::restoreOptionPage() {
  setHelp(menuText::kHelpBack);
  setHint(true);
  showPage(3, true);
  pages[3].back->alpha = 1;
  hideHighlight();
  choice.count[3] = 0;
  slideInButtons(pages[3].arrButton);
  waitKeys(kKeysAfterConfigMs);
}

// ---- credits ----

void MenuScene::onCredits() {
  openPage(4);
  // Index 6 is the credits button. PageOver::left reads it after closing the credits page and puts
  // the highlight back there; the back key resets it to 0.
  choice.count[3] = 6;
  showPage(3, false);
  showPage(4, true);
  pages.shown = 4;
  hideHighlight();
  pages[4].back->alpha = 1;
  pages[3].back->alpha = 0;
  setHelp(menuText::kHelpBack);
}

void MenuScene::onBackCredits() {
  closePagesAbove(3);
  showPage(4, false);
  showPage(3, true);
  pages.shown = 3;
  slideInButtons(pages[3].arrButton);
  pages[4].back->alpha = 0;
  pages[3].back->alpha = 1;
}

}  // namespace updraft
