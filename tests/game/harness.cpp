#include "harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../stage/screenshot.h"
#include "startup.h"
#include "stage/render.h"

namespace updraft::test {

namespace fs = std::filesystem;

namespace {
// A scene that shows nothing: stands in for `menu` in tests of the shell when nobody built it.
class BlankScene : public stage::Scene {};

void collectTexts(const stage::DisplayObject* obj, std::vector<BitmapText*>& out) {
  if (auto* t = dynamic_cast<const BitmapText*>(obj)) out.push_back(const_cast<BitmapText*>(t));
  if (auto* g = dynamic_cast<const stage::Group*>(obj))
    for (auto& c : g->children()) collectTexts(c.get(), out);
}
}  // namespace

void GameTest::SetUp() {
  if (!windowed) setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::string tmpl = (fs::temp_directory_path() / "updraft-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  docDir_ = buf.data();

  stage::AppConfig c;
  c.headless = !windowed;
  c.assetRoot = TEST_ASSET_DIR;
  c.documentDir = docDir_;
  c.seed = 1;
  c.windowWidth = frameWidth;
  c.windowHeight = frameHeight;
  app_ = std::make_unique<stage::App>(c);
  beforeStartUp();
  if (runStartUp) startGame();
}

void GameTest::startGame() {
  if (started_) return;
  started_ = true;
  ctx_ = &updraft::startUp(*app_);
}

void GameTest::TearDown() {
  // The game's context goes with the app.
  ctx_ = nullptr;
  app_.reset();
  started_ = false;
  std::error_code ec;
  if (!docDir_.empty()) fs::remove_all(docDir_, ec);
}

void GameTest::advance(double ms) { app_->advance(ms); }

bool GameTest::press(const std::string& key) { return app_->injectKey("down", key); }

bool GameTest::release(const std::string& key) { return app_->injectKey("up", key); }

void GameTest::touch(double x, double y) { app_->tap(x, y); }

void GameTest::touchPhase(stage::TouchPhase phase, double x, double y) { app_->injectTouch(phase, x, y); }

std::vector<BitmapText*> GameTest::findTexts(const std::string& text, bool all) const {
  std::vector<BitmapText*> every, out;
  collectTexts(&app_->stage(), every);
  for (auto* t : every)
    if (t->text() == text && (all || (t->visibleOnScreen() && t->effectiveAlpha() > 0))) out.push_back(t);
  return out;
}

BitmapText* GameTest::findText(const std::string& text, bool all) const {
  auto v = findTexts(text, all);
  return v.empty() ? nullptr : v.front();
}

std::vector<std::string> GameTest::shownTexts() const {
  std::vector<BitmapText*> every;
  collectTexts(&app_->stage(), every);
  std::vector<std::string> out;
  for (auto* t : every)
    if (t->visibleOnScreen() && t->effectiveAlpha() > 0) out.push_back(t->text());
  return out;
}

bool GameTest::screenshot(const std::string& path) {
  // Every screenshot is also drawn without batching (each image from a texture of its own, shapes
  // untextured): the batched picture must be the same within the renderer's rounding. Both are
  // compared in this test's own folder, whatever else writes to `path`.
  const std::string batchedFile = docDir_ + "/.batched.png", unbatchedFile = docDir_ + "/.unbatched.png";
  app_->renderer().setBatching(false);
  bool ok = app_->screenshot(unbatchedFile);
  app_->renderer().setBatching(true);
  ok = app_->screenshot(batchedFile) && ok;
  if (ok) {
    // Rounding: the software renderer modulates a sampled white spot a level or two otherwise than
    // it fills, and picks a neighbouring texel now and then on an atlas page.
    stage_test::Shot batched(batchedFile), unbatched(unbatchedFile);
    stage_test::PictureDiff d = stage_test::compare(batched, unbatched, 4);
    EXPECT_EQ(d.over, 0) << path << ": " << d.over << " of " << d.pixels
                         << " pixels differ from the unbatched picture by more than 4 (at most " << d.maxDiff
                         << ", within x " << d.minX << "-" << d.maxX << ", y " << d.minY << "-" << d.maxY << ")";
    // Both pictures stay beside the screenshot when they differ, for a look at what moved.
    if (d.over > 0) {
      std::error_code ec;
      fs::copy_file(unbatchedFile, path + ".unbatched.png", fs::copy_options::overwrite_existing, ec);
    }
    std::error_code ec;
    fs::copy_file(batchedFile, path, fs::copy_options::overwrite_existing, ec);
    ok = !ec;
  }
  fs::remove(batchedFile);
  fs::remove(unbatchedFile);
  return ok;
}

// The game writes its files on a worker thread: a test looks at the folder once they have landed.
void GameTest::settleWrites() const {
  if (app_) app_->storage().settle();
}

std::optional<std::string> GameTest::readDocRaw(const std::string& name) const {
  settleWrites();
  std::ifstream in(fs::path(docDir_) / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<nlohmann::json> GameTest::readDoc(const std::string& name) const {
  auto raw = readDocRaw(name);
  if (!raw) return std::nullopt;
  auto j = nlohmann::json::parse(*raw, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

void GameTest::writeDoc(const std::string& name, const std::string& content) const {
  settleWrites();
  std::ofstream out(fs::path(docDir_) / name, std::ios::binary | std::ios::trunc);
  out << content;
}

bool GameTest::docExists(const std::string& name) const {
  settleWrites();
  return fs::exists(fs::path(docDir_) / name);
}

bool GameTest::toScene(const std::string& name, double maxMs) {
  for (double t = 0; t <= maxMs; t += 10) {
    if (app_->scenes().current() == name) return true;
    advance(10);
  }
  return app_->scenes().current() == name;
}

bool GameTest::toMenu(double maxMs) {
  if (!app_->scenes().has("menu")) app_->scenes().registerScene("menu", [] { return std::make_unique<BlankScene>(); });
  return toScene("menu", maxMs);
}

}  // namespace updraft::test
