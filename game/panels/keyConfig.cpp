#include "panels/keyConfig.h"

#include <cctype>
#include <map>

#include "input/buttons.h"
#include "shell/global.h"
#include "shell/registry.h"
#include "stage/app.h"

namespace updraft::keyConfig {

namespace {

constexpr double kHelpAboveCentre = 260;
constexpr double kKeyBelowCentre = 50;
constexpr double kButtonUp = 100;         // bottom button above the frame's bottom edge
constexpr double kPlayNowInset = 150;     // "PLAY NOW" in from the frame's right edge
constexpr double kSkipInset = 120;        // "SKIP" in from the frame's left edge
constexpr double kStartDelayMs = 100;     // the configuration listener starts this long after opening
constexpr double kWarningMs = 500;        // the back-key warning lasts this long at most
constexpr double kConfirmDelayMs = 200;   // the confirmation listener starts this long after completion

const char* const kAnyKey = "PRESS ANY KEY TO CONFIG FOR GAMEPAD";
const char* const kInUse = "THE KEY ALEADY IN USE";
const char* const kInUseFor = "THE KEY ALEADY IN USE FOR BUTTON ";
const char* const kDone = "PRESS KEY OK TO DONE OR KEY OPTOIN TO BACK";
const char* const kComplete = "COMPLETE";

bool onConfigKey(const stage::KeyEvent& e);
bool onConfirmKey(const stage::KeyEvent& e);

// The screen on the stack: first it takes every key to give it to a button, then, once all six are
// given, the new OK or OPTION key on release. Its timers end when it closes.
struct ConfigScreen : stage::Screen {
  enum class Listening { None, Config, Confirm };
  Listening listening = Listening::None;
  bool key(const stage::KeyEvent& e) override {
    if (listening == Listening::Config) return onConfigKey(e);
    if (listening == Listening::Confirm) return onConfirmKey(e);
    return false;
  }
};

struct State {
  std::shared_ptr<ConfigScreen> screen = std::make_shared<ConfigScreen>();
  keyControler::SetUpOptions options;
  stage::GroupPtr group;
  TextPtr help, button, keyText;
  int step = 0;
  std::map<std::string, std::string> newMap;  // logical key name -> raw key name
  std::map<std::string, std::string> given;   // raw key name -> display name of its button
};

std::unique_ptr<State> gS;

void setCyan(const TextPtr& t) { t->setFillColor(4.0 / 255, 1, 1); }
void setRed(const TextPtr& t) { t->setFillColor(1, 0, 0); }

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void click() {
  auto it = global.audio.find("button");
  if (it != global.audio.end() && stage::hasApp()) stage::app().audio().play(it->second);
}

std::string stepText(int step) {
  static const char* const lines[] = {"PLEASE PRESS UP BUTTON",    "PLEASE PRESS DOWN BUTTON", "PLEASE PRESS LEFT BUTTON",
                                      "PLEASE PRESS RIGHT BUTTON", "PLEASE PRESS OK BUTTON",   "PLEASE PRESS OPTION BUTTON"};
  return step >= 1 && step <= 6 ? lines[step - 1] : kAnyKey;
}

// The help line back in its normal state: cyan, the text of the current step, no key shown.
void showStep() {
  setCyan(gS->help);
  gS->keyText->setText("");
  gS->help->setText(stepText(gS->step));
}

void listen(ConfigScreen::Listening what) {
  if (gS) gS->screen->listening = what;
}

// Ends the key handling and destroys the screen; answers the stored completion callback.
std::function<void()> destroy() {
  std::function<void()> done;
  if (!gS) return done;
  done = gS->options.onComplete;
  gS->screen->close();
  if (gS->group) gS->group->removeSelf();
  gS.reset();
  return done;
}

bool onConfigKey(const stage::KeyEvent& e) {
  if (!gS) return false;
  const std::string& key = e.keyName;
  if (e.phase == "down") {
    if (key == exitkey) {
      // The back key can never be given to a button.
      setRed(gS->help);
      gS->help->setText(kInUse);
      gS->keyText->setText(upper(key));
      // Once all six are given, the completion texts stay: the warning's end leaves them alone.
      gS->screen->after(kWarningMs, [] {
        if (gS->step != 7) showStep();
      });
      return false;
    }
    if (gS->step == 0) {
      // The first key only starts the sequence.
      gS->step = 1;
      return true;
    }
    auto used = gS->given.find(key);
    if (used != gS->given.end()) {
      setRed(gS->help);
      gS->help->setText(kInUseFor + used->second);
      gS->keyText->setText(upper(key));
      return false;
    }
    gS->keyText->setText(upper(key));
    if (gS->step >= 1 && gS->step <= 6) {
      const auto& button = keyControler::logicalKeys()[gS->step - 1];
      gS->newMap[button.key] = key;
      gS->given[key] = button.displayName;
      ++gS->step;
      click();
    }
    return false;
  }
  if (gS->step == 7) {
    // All six given: the new mapping answers check() at once; OK or OPTION decide on release.
    listen(ConfigScreen::Listening::None);
    gS->keyText->setText(kComplete);
    setRed(gS->help);
    gS->help->setText(kDone);
    keyControler::Mapping m;
    m.keys = gS->newMap;
    keyControler::setMapping(m, false);
    gS->screen->after(kConfirmDelayMs, [] { listen(ConfigScreen::Listening::Confirm); });
    return false;
  }
  showStep();
  return false;
}

bool onConfirmKey(const stage::KeyEvent& e) {
  if (!gS || phaseOf(e) != KeyPhase::Up) return false;
  Button k = keyControler::button(e.keyName);
  if (k == Button::Ok) {
    click();
    keyControler::Mapping m;
    m.keys = gS->newMap;
    keyControler::setMapping(m, true);
    auto done = destroy();
    keyControler::skip = true;
    if (done) done();
  } else if (k == Button::Option) {
    // Start over at UP; the mapping just completed stays current until another is confirmed.
    click();
    setCyan(gS->help);
    gS->newMap.clear();
    gS->given.clear();
    gS->step = 1;
    gS->keyText->setText("");
    gS->help->setText(stepText(1));
    listen(ConfigScreen::Listening::Config);
  }
  return false;
}

void onBottomButton() {
  if (!gS) return;
  bool begin = gS->options.isBegin;
  if (begin) keyControler::setMapping(keyControler::defaultMapping(), true);
  auto done = destroy();
  click();
  keyControler::skip = true;
  if (done) done();
}

TextPtr makeText(const std::string& text, double size, double space) {
  TextOptions o;
  o.size = size;
  o.base = 10;
  o.space = space;
  o.align = "center";
  auto t = libBmf::newText(text, mainfont, o);
  setCyan(t);
  return t;
}

}  // namespace

void open(const keyControler::SetUpOptions& options) {
  destroy();
  auto& app = stage::app();
  gS = std::make_unique<State>();
  gS->options = options;
  gS->group = stage::newGroup(&app.stage());
  gS->screen->setGroup(gS->group, true);
  // The back key runs the opener's handler; without one it is swallowed (the first-start form).
  gS->screen->setBackHandler(options.onBack ? options.onBack : [] {});
  auto* g = gS->group.get();

  // A practically invisible cover that takes every touch and tap meant for what lies below.
  gS->screen->addCover(g, {0, 0, 0, 1}, 0.01);

  // The frame only places the bottom button.
  auto frame = stage::newImage(g, "image/frame1.png", global.centerX, global.centerY);
  frame->alpha = 0;
  double left = global.centerX - frame->width() / 2, right = global.centerX + frame->width() / 2;
  double bottom = global.centerY + frame->height() / 2;

  gS->help = makeText(kAnyKey, 30, 30);
  gS->help->x = global.centerX;
  gS->help->y = global.centerY - kHelpAboveCentre;
  g->insert(gS->help);

  gS->button = makeText(options.isBegin ? "PLAY NOW" : "SKIP", 30, 30);
  gS->button->x = options.isBegin ? right - kPlayNowInset : left + kSkipInset;
  gS->button->y = bottom - kButtonUp;
  g->insert(gS->button);
  // The button takes touches on its whole box, the gap between its words included.
  auto hit = stage::newRect(g, gS->button->x, gS->button->y, gS->button->boxWidth() + 20, gS->button->boxHeight() + 20);
  hit->isVisible = false;
  hit->isHitTestable = true;
  hit->setTouchHandler([](const stage::TouchEvent& e) {
    if (e.phase == stage::TouchPhase::Began) onBottomButton();
    return true;
  });

  gS->keyText = makeText("", 100, 50);
  gS->keyText->x = global.centerX;
  gS->keyText->y = global.centerY + kKeyBelowCentre;
  gS->keyText->setTouchHandler([](const stage::TouchEvent&) { return true; });
  g->insert(gS->keyText);

  gS->screen->after(kStartDelayMs, [] {
    if (gS->step == 0) listen(ConfigScreen::Listening::Config);
  });
  app.screens().push(gS->screen);
}

void remove() { destroy(); }

bool isOpen() { return gS != nullptr; }
int step() { return gS ? gS->step : 0; }
bool configListening() { return gS && gS->screen->listening == ConfigScreen::Listening::Config; }
bool confirmListening() { return gS && gS->screen->listening == ConfigScreen::Listening::Confirm; }
stage::GroupPtr group() { return gS ? gS->group : nullptr; }
TextPtr helpText() { return gS ? gS->help : nullptr; }
TextPtr keyText() { return gS ? gS->keyText : nullptr; }
TextPtr bottomButton() { return gS ? gS->button : nullptr; }

void load() { keyControler::setScreen({&open, &remove, &isOpen}); }

void unload() {
  destroy();
  gS.reset();
}

GAME_MODULE(keyConfig, &load, &unload);

}  // namespace updraft::keyConfig
