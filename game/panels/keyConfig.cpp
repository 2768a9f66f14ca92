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

bool onConfigKey(GameContext& ctx, const stage::KeyEvent& e);
bool onConfirmKey(GameContext& ctx, const stage::KeyEvent& e);

// The screen on the stack: first it takes every key to give it to a button, then, once all six are
// given, the new OK or OPTION key on release. Its timers end when it closes.
struct ConfigScreen : stage::Screen {
  explicit ConfigScreen(GameContext& context) : ctx(context) {}
  enum class Listening { None, Config, Confirm };
  GameContext& ctx;
  Listening listening = Listening::None;
  bool key(const stage::KeyEvent& e) override {
    if (listening == Listening::Config) return onConfigKey(ctx, e);
    if (listening == Listening::Confirm) return onConfirmKey(ctx, e);
    return false;
  }
};

struct State {
  explicit State(GameContext& ctx) : screen(std::make_shared<ConfigScreen>(ctx)) {}
  std::shared_ptr<ConfigScreen> screen;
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
std::unique_ptr<State>& current(GameContext& ctx) { return ctx.part<OpenScreen>().state; }

std::string stepText(int step) {
  static const char* const lines[] = {"PLEASE PRESS UP BUTTON",   "PLEASE PRESS DOWN BUTTON",
                                      "PLEASE PRESS LEFT BUTTON", "PLEASE PRESS RIGHT BUTTON",
                                      "PLEASE PRESS OK BUTTON",   "PLEASE PRESS OPTION BUTTON"};
  return step >= 1 && step <= 6 ? lines[step - 1] : kAnyKey;
}

// The help line back in its normal state: cyan, the text of the current step, no key shown.
void showStep(GameContext& ctx) {
  palette::paint(*current(ctx)->help, palette::kCyan);
  current(ctx)->keyText->setText("");
  current(ctx)->help->setText(stepText(current(ctx)->step));
}

void listen(GameContext& ctx, ConfigScreen::Listening what) {
  if (current(ctx)) current(ctx)->screen->listening = what;
}

// Ends the key handling and destroys the screen; answers the stored completion callback.
std::function<void()> destroy(GameContext& ctx) {
  std::function<void()> done;
  if (!current(ctx)) return done;
  done = current(ctx)->options.onComplete;
  current(ctx)->screen->close();
  if (current(ctx)->group) current(ctx)->group->removeSelf();
  current(ctx).reset();
  return done;
}

bool onConfigKey(GameContext& ctx, const stage::KeyEvent& e) {
  if (!current(ctx)) return false;
  const std::string& key = e.keyName;
  if (e.phase == "down") {
    if (key == kBackKey) {
      // The back key can never be given to a button.
      palette::paint(*current(ctx)->help, palette::kRed);
      current(ctx)->help->setText(kInUse);
      current(ctx)->keyText->setText(upper(key));
      // Once all six are given, the completion texts stay: the warning's end leaves them alone.
      current(ctx)->screen->after(kWarningMs, [&ctx] {
        if (current(ctx)->step != 7) showStep(ctx);
      });
      return false;
    }
    if (current(ctx)->step == 0) {
      // The first key only starts the sequence.
      current(ctx)->step = 1;
      return true;
    }
    auto used = current(ctx)->given.find(key);
    if (used != current(ctx)->given.end()) {
      palette::paint(*current(ctx)->help, palette::kRed);
      current(ctx)->help->setText(kInUseFor + used->second);
      current(ctx)->keyText->setText(upper(key));
      return false;
    }
    current(ctx)->keyText->setText(upper(key));
    if (current(ctx)->step >= 1 && current(ctx)->step <= 6) {
      const auto& button = keyControler::logicalKeys()[current(ctx)->step - 1];
      current(ctx)->newMap[button.key] = key;
      current(ctx)->given[key] = button.displayName;
      ++current(ctx)->step;
      playClick(ctx);
    }
    return false;
  }
  if (current(ctx)->step == 7) {
    // All six given: the new mapping answers check() at once; OK or OPTION decide on release.
    listen(ctx, ConfigScreen::Listening::None);
    current(ctx)->keyText->setText(kComplete);
    palette::paint(*current(ctx)->help, palette::kRed);
    current(ctx)->help->setText(kDone);
    keyControler::Mapping m;
    m.keys = current(ctx)->newMap;
    keyControler::setMapping(ctx, m, false);
    current(ctx)->screen->after(kConfirmDelayMs, [&ctx] { listen(ctx, ConfigScreen::Listening::Confirm); });
    return false;
  }
  showStep(ctx);
  return false;
}

bool onConfirmKey(GameContext& ctx, const stage::KeyEvent& e) {
  if (!current(ctx) || phaseOf(e) != KeyPhase::Up) return false;
  Button k = keyControler::button(ctx, e.keyName);
  if (k == Button::Ok) {
    playClick(ctx);
    keyControler::Mapping m;
    m.keys = current(ctx)->newMap;
    keyControler::setMapping(ctx, m, true);
    auto done = destroy(ctx);
    keyControler::finishSetUp(ctx);
    if (done) done();
  } else if (k == Button::Option) {
    // Start over at UP; the mapping just completed stays current until another is confirmed.
    playClick(ctx);
    palette::paint(*current(ctx)->help, palette::kCyan);
    current(ctx)->newMap.clear();
    current(ctx)->given.clear();
    current(ctx)->step = 1;
    current(ctx)->keyText->setText("");
    current(ctx)->help->setText(stepText(1));
    listen(ctx, ConfigScreen::Listening::Config);
  }
  return false;
}

void onBottomButton(GameContext& ctx) {
  if (!current(ctx)) return;
  bool begin = current(ctx)->options.isBegin;
  if (begin) keyControler::setMapping(ctx, keyControler::defaultMapping(), true);
  auto done = destroy(ctx);
  playClick(ctx);
  keyControler::finishSetUp(ctx);
  if (done) done();
}

TextPtr makeText(GameContext& ctx, const std::string& text, double size, double space) {
  TextOptions o;
  o.size = size;
  o.base = 10;
  o.space = space;
  o.align = "center";
  auto t = libBmf::newText(text, fonts(ctx).main, o);
  palette::paint(*t, palette::kCyan);
  return t;
}

}  // namespace

void open(GameContext& ctx, const keyControler::SetUpOptions& options) {
  destroy(ctx);
  auto& app = ctx.app();
  current(ctx) = std::make_unique<State>(ctx);
  current(ctx)->options = options;
  current(ctx)->group = stage::newGroup(&app.stage());
  current(ctx)->screen->setGroup(current(ctx)->group, true);
  // The back key runs the opener's handler; without one it is swallowed (the first-start form).
  current(ctx)->screen->setBackHandler(options.onBack ? options.onBack : [] {});
  auto* g = current(ctx)->group.get();

  // A practically invisible cover that takes every touch and tap meant for what lies below.
  current(ctx)->screen->addCover(g, {0, 0, 0, 1}, 0.01);

  // The frame only places the bottom button.
  auto frame = stage::newImage(g, "image/frame1.png", ctx.centerX, ctx.centerY);
  frame->alpha = 0;
  double left = ctx.centerX - frame->width() / 2, right = ctx.centerX + frame->width() / 2;
  double bottom = ctx.centerY + frame->height() / 2;

  current(ctx)->help = makeText(ctx, kAnyKey, 30, 30);
  current(ctx)->help->x = ctx.centerX;
  current(ctx)->help->y = ctx.centerY - kHelpAboveCentre;
  g->insert(current(ctx)->help);

  current(ctx)->button = makeText(ctx, options.isBegin ? "PLAY NOW" : "SKIP", 30, 30);
  current(ctx)->button->x = options.isBegin ? right - kPlayNowInset : left + kSkipInset;
  current(ctx)->button->y = bottom - kButtonUp;
  g->insert(current(ctx)->button);
  // The button takes touches on its whole box, the gap between its words included.
  auto hit = stage::newRect(g, current(ctx)->button->x, current(ctx)->button->y, current(ctx)->button->boxWidth() + 20,
                            current(ctx)->button->boxHeight() + 20);
  hit->isVisible = false;
  hit->isHitTestable = true;
  hit->setTouchHandler([&ctx](const stage::TouchEvent& e) {
    if (e.phase == stage::TouchPhase::Began) onBottomButton(ctx);
    return true;
  });

  current(ctx)->keyText = makeText(ctx, "", 100, 50);
  current(ctx)->keyText->x = ctx.centerX;
  current(ctx)->keyText->y = ctx.centerY + kKeyBelowCentre;
  current(ctx)->keyText->setTouchHandler([](const stage::TouchEvent&) { return true; });
  g->insert(current(ctx)->keyText);

  current(ctx)->screen->after(kStartDelayMs, [&ctx] {
    if (current(ctx)->step == 0) listen(ctx, ConfigScreen::Listening::Config);
  });
  app.screens().push(current(ctx)->screen);
}

void remove(GameContext& ctx) { destroy(ctx); }

bool isOpen(GameContext& ctx) { return current(ctx) != nullptr; }
int step(GameContext& ctx) { return current(ctx) ? current(ctx)->step : 0; }
bool configListening(GameContext& ctx) {
  return current(ctx) && current(ctx)->screen->listening == ConfigScreen::Listening::Config;
}
bool confirmListening(GameContext& ctx) {
  return current(ctx) && current(ctx)->screen->listening == ConfigScreen::Listening::Confirm;
}
stage::GroupPtr group(GameContext& ctx) { return current(ctx) ? current(ctx)->group : nullptr; }
TextPtr helpText(GameContext& ctx) { return current(ctx) ? current(ctx)->help : nullptr; }
TextPtr keyText(GameContext& ctx) { return current(ctx) ? current(ctx)->keyText : nullptr; }
TextPtr bottomButton(GameContext& ctx) { return current(ctx) ? current(ctx)->button : nullptr; }

void load(GameContext& ctx) {
  keyControler::setScreen(ctx, {[&ctx](const keyControler::SetUpOptions& o) { open(ctx, o); }, [&ctx] { remove(ctx); },
                                [&ctx] { return isOpen(ctx); }});
}

GAME_MODULE(keyConfig, &load);

}  // namespace updraft::keyConfig
