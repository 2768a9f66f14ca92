#include "panels/keyConfig.h"

#include <map>

#include "input/buttons.h"
#include "look/click.h"
#include "look/palette.h"
#include "look/textStyles.h"
#include "shell/context.h"
#include "shell/registry.h"
#include "stage/app.h"

namespace updraft::keyConfig {

namespace {

constexpr double kHelpAboveCentre = 260;
constexpr double kKeyBelowCentre = 50;
constexpr double kButtonUp = 100;        // bottom button above the frame's bottom edge
constexpr double kPlayNowInset = 150;    // "PLAY NOW" in from the frame's right edge
constexpr double kSkipInset = 120;       // "SKIP" in from the frame's left edge
constexpr double kStartDelayMs = 100;    // the configuration listener starts this long after opening
constexpr double kWarningMs = 500;       // the back-key warning lasts this long at most
constexpr double kConfirmDelayMs = 200;  // the confirmation listener starts this long after completion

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

// The screen's state while it is open (null when closed), kept in the game's context.
struct OpenScreen {
  std::unique_ptr<State> state;
};
std::unique_ptr<State>& current() { return context().part<OpenScreen>().state; }

std::string stepText(int step) {
  static const char* const lines[] = {"PLEASE PRESS UP BUTTON",   "PLEASE PRESS DOWN BUTTON",
                                      "PLEASE PRESS LEFT BUTTON", "PLEASE PRESS RIGHT BUTTON",
                                      "PLEASE PRESS OK BUTTON",   "PLEASE PRESS OPTION BUTTON"};
  return step >= 1 && step <= 6 ? lines[step - 1] : kAnyKey;
}

// The help line back in its normal state: cyan, the text of the current step, no key shown.
void showStep() {
  palette::paint(*current()->help, palette::kCyan);
  current()->keyText->setText("");
  current()->help->setText(stepText(current()->step));
}

void listen(ConfigScreen::Listening what) {
  if (current()) current()->screen->listening = what;
}

// Ends the key handling and destroys the screen; answers the stored completion callback.
std::function<void()> destroy() {
  std::function<void()> done;
  if (!current()) return done;
  done = current()->options.onComplete;
  current()->screen->close();
  if (current()->group) current()->group->removeSelf();
  current().reset();
  return done;
}

bool onConfigKey(const stage::KeyEvent& e) {
  if (!current()) return false;
  const std::string& key = e.keyName;
  if (e.phase == "down") {
    if (key == kBackKey) {
      // The back key can never be given to a button.
      palette::paint(*current()->help, palette::kRed);
      current()->help->setText(kInUse);
      current()->keyText->setText(upper(key));
      // Once all six are given, the completion texts stay: the warning's end leaves them alone.
      current()->screen->after(kWarningMs, [] {
        if (current()->step != 7) showStep();
      });
      return false;
    }
    if (current()->step == 0) {
      // The first key only starts the sequence.
      current()->step = 1;
      return true;
    }
    auto used = current()->given.find(key);
    if (used != current()->given.end()) {
      palette::paint(*current()->help, palette::kRed);
      current()->help->setText(kInUseFor + used->second);
      current()->keyText->setText(upper(key));
      return false;
    }
    current()->keyText->setText(upper(key));
    if (current()->step >= 1 && current()->step <= 6) {
      const auto& button = keyControler::logicalKeys()[current()->step - 1];
      current()->newMap[button.key] = key;
      current()->given[key] = button.displayName;
      ++current()->step;
      playClick();
    }
    return false;
  }
  if (current()->step == 7) {
    // All six given: the new mapping answers check() at once; OK or OPTION decide on release.
    listen(ConfigScreen::Listening::None);
    current()->keyText->setText(kComplete);
    palette::paint(*current()->help, palette::kRed);
    current()->help->setText(kDone);
    keyControler::Mapping m;
    m.keys = current()->newMap;
    keyControler::setMapping(m, false);
    current()->screen->after(kConfirmDelayMs, [] { listen(ConfigScreen::Listening::Confirm); });
    return false;
  }
  showStep();
  return false;
}

bool onConfirmKey(const stage::KeyEvent& e) {
  if (!current() || phaseOf(e) != KeyPhase::Up) return false;
  Button k = keyControler::button(e.keyName);
  if (k == Button::Ok) {
    playClick();
    keyControler::Mapping m;
    m.keys = current()->newMap;
    keyControler::setMapping(m, true);
    auto done = destroy();
    keyControler::finishSetUp();
    if (done) done();
  } else if (k == Button::Option) {
    // Start over at UP; the mapping just completed stays current until another is confirmed.
    playClick();
    palette::paint(*current()->help, palette::kCyan);
    current()->newMap.clear();
    current()->given.clear();
    current()->step = 1;
    current()->keyText->setText("");
    current()->help->setText(stepText(1));
    listen(ConfigScreen::Listening::Config);
  }
  return false;
}

void onBottomButton() {
  if (!current()) return;
  bool begin = current()->options.isBegin;
  if (begin) keyControler::setMapping(keyControler::defaultMapping(), true);
  auto done = destroy();
  playClick();
  keyControler::finishSetUp();
  if (done) done();
}

TextPtr makeText(const std::string& text, double size, double space) {
  TextOptions o;
  o.size = size;
  o.base = 10;
  o.space = space;
  o.align = "center";
  auto t = libBmf::newText(text, fonts().main, o);
  palette::paint(*t, palette::kCyan);
  return t;
}

}  // namespace

void open(const keyControler::SetUpOptions& options) {
  destroy();
  auto& app = stage::app();
  current() = std::make_unique<State>();
  current()->options = options;
  current()->group = stage::newGroup(&app.stage());
  current()->screen->setGroup(current()->group, true);
  // The back key runs the opener's handler; without one it is swallowed (the first-start form).
  current()->screen->setBackHandler(options.onBack ? options.onBack : [] {});
  auto* g = current()->group.get();

  // A practically invisible cover that takes every touch and tap meant for what lies below.
  current()->screen->addCover(g, {0, 0, 0, 1}, 0.01);

  // The frame only places the bottom button.
  auto frame = stage::newImage(g, "image/frame1.png", context().centerX, context().centerY);
  frame->alpha = 0;
  double left = context().centerX - frame->width() / 2, right = context().centerX + frame->width() / 2;
  double bottom = context().centerY + frame->height() / 2;

  current()->help = makeText(kAnyKey, 30, 30);
  current()->help->x = context().centerX;
  current()->help->y = context().centerY - kHelpAboveCentre;
  g->insert(current()->help);

  current()->button = makeText(options.isBegin ? "PLAY NOW" : "SKIP", 30, 30);
  current()->button->x = options.isBegin ? right - kPlayNowInset : left + kSkipInset;
  current()->button->y = bottom - kButtonUp;
  g->insert(current()->button);
  // The button takes touches on its whole box, the gap between its words included.
  auto hit = stage::newRect(g, current()->button->x, current()->button->y, current()->button->boxWidth() + 20,
                            current()->button->boxHeight() + 20);
  hit->isVisible = false;
  hit->isHitTestable = true;
  hit->setTouchHandler([](const stage::TouchEvent& e) {
    if (e.phase == stage::TouchPhase::Began) onBottomButton();
    return true;
  });

  current()->keyText = makeText("", 100, 50);
  current()->keyText->x = context().centerX;
  current()->keyText->y = context().centerY + kKeyBelowCentre;
  current()->keyText->setTouchHandler([](const stage::TouchEvent&) { return true; });
  g->insert(current()->keyText);

  current()->screen->after(kStartDelayMs, [] {
    if (current()->step == 0) listen(ConfigScreen::Listening::Config);
  });
  app.screens().push(current()->screen);
}

void remove() { destroy(); }

bool isOpen() { return current() != nullptr; }
int step() { return current() ? current()->step : 0; }
bool configListening() { return current() && current()->screen->listening == ConfigScreen::Listening::Config; }
bool confirmListening() { return current() && current()->screen->listening == ConfigScreen::Listening::Confirm; }
stage::GroupPtr group() { return current() ? current()->group : nullptr; }
TextPtr helpText() { return current() ? current()->help : nullptr; }
TextPtr keyText() { return current() ? current()->keyText : nullptr; }
TextPtr bottomButton() { return current() ? current()->button : nullptr; }

void load() { keyControler::setScreen({&open, &remove, &isOpen}); }

GAME_MODULE(keyConfig, &load);

}  // namespace updraft::keyConfig
