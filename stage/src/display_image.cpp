// Image sheets, still images and sprites: textures come from the app's renderer (cached by path,
// so sheets of one file share one decoded image), sprites play sequences of sheet frames.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "display_internal.h"
#include "stage/app.h"
#include "stage/render.h"

namespace stage {

// ---- ImageSheet ----

std::shared_ptr<ImageSheet> ImageSheet::grid(const std::string& path, int frameWidth, int frameHeight, int frameCount) {
  auto s = std::make_shared<ImageSheet>();
  s->path_ = path;
  s->tex_ = detail::loadTexture(path);
  // The caller still gets a sheet, never null, but one with no frames.
  if (frameWidth <= 0 || frameHeight <= 0 || frameCount <= 0) {
    SDL_Log("display: sheet \"%s\" has no frames (%d x %d, %d)", path.c_str(), frameWidth, frameHeight, frameCount);
    return s;
  }
  // Without the image the columns are unknown; one row keeps the frame numbers valid.
  int cols = s->tex_ ? std::max(1, s->tex_->width() / frameWidth) : frameCount;
  s->frames_.reserve(static_cast<size_t>(frameCount));
  // Frames run left to right, then down. With 4 columns of 32 x 32, i = 5 falls in column 1, row
  // 1, at (32, 32).
  for (int i = 0; i < frameCount; ++i)
    s->frames_.push_back({(i % cols) * frameWidth, (i / cols) * frameHeight, frameWidth, frameHeight});
  // The last frame is in the lowest row, so checking it covers them all. A sheet that is too small
  // is only logged; its frames stay.
  if (s->tex_ && s->frames_.back().y + frameHeight > s->tex_->height())
    SDL_Log("display: sheet \"%s\" is too small for %d frames of %d x %d", path.c_str(), frameCount, frameWidth,
            frameHeight);
  return s;
}

std::shared_ptr<ImageSheet> ImageSheet::frames(const std::string& path, std::vector<Frame> frames) {
  auto s = std::make_shared<ImageSheet>();
  s->path_ = path;
  s->tex_ = detail::loadTexture(path);
  // The rectangles are taken as given and not checked against the image.
  s->frames_ = std::move(frames);
  return s;
}

// ---- Image ----

Image::Image(const std::string& path) : DisplayObject(Kind::Image), tex_(detail::loadTexture(path)), path_(path) {
  if (tex_) {
    boxW_ = tex_->width();
    boxH_ = tex_->height();
  } else if (hasApp()) {
    SDL_Log("display: image \"%s\" could not load", path.c_str());
  }
}

Image::Image(std::shared_ptr<ImageSheet> sheet, int frame)
    : DisplayObject(Kind::Image), sheet_(std::move(sheet)), frame_(frame) {
  if (!sheet_) return;
  tex_ = sheet_->texture();
  // Frame numbers start at 1. For a number out of range the box is not set from the sheet, though
  // the texture is kept.
  if (frame_ >= 1 && frame_ <= sheet_->frameCount()) {
    boxW_ = sheet_->frame(frame_).width;
    boxH_ = sheet_->frame(frame_).height;
  } else {
    SDL_Log("display: sheet \"%s\" has no frame %d", path().c_str(), frame_);
  }
}

bool Image::loaded() const { return tex_ != nullptr; }

// ---- Sprite ----

namespace {
// Live sprites, registered by their constructor and dropped by their destructor.
std::vector<Sprite*>& spriteRegistry() {
  // Built on first use, so even a sprite made during static initialisation finds it ready.
  static std::vector<Sprite*> reg;
  return reg;
}
}  // namespace

Sprite::Sprite(std::shared_ptr<ImageSheet> sheet, std::vector<Sequence> sequences)
    : DisplayObject(Kind::Sprite), sheet_(std::move(sheet)), seqs_(std::move(sequences)) {
  if (seqs_.empty()) {
    // No sequences: one that shows every frame of the sheet in a second.
    Sequence all;
    int n = sheet_ ? sheet_->frameCount() : 0;
    for (int i = 1; i <= n; ++i) all.frames.push_back(i);
    // Keeps seqs_ from ever being empty, which the unguarded seqs_[current_] in the other methods
    // relies on.
    seqs_.push_back(std::move(all));
  }
  spriteRegistry().push_back(this);
}

Sprite::~Sprite() {
  auto& reg = spriteRegistry();
  auto it = std::find(reg.begin(), reg.end(), this);
  // The last entry fills the gap, so nothing is shifted and the registry's order is not kept.
  if (it != reg.end()) {
    *it = reg.back();
    reg.pop_back();
  }
}

void Sprite::setSequence(const std::string& name) {
  for (size_t i = 0; i < seqs_.size(); ++i)
    if (seqs_[i].name == name) {
      // Starts the sequence from its beginning but leaves playing_ alone, so a paused sprite stays
      // paused. An unknown name changes nothing.
      current_ = i;
      elapsed_ = 0;
      return;
    }
  SDL_Log("display: sprite has no sequence \"%s\"", name.c_str());
}

namespace {
// A loopCount of 0 or less means endless and never finishes. Two loops of 500 ms finish at 1000.
bool finished(const Sprite::Sequence& s, double elapsed) { return s.loopCount > 0 && elapsed >= s.loopCount * s.time; }
}  // namespace

void Sprite::play() {
  if (finished(seqs_[current_], elapsed_)) elapsed_ = 0;  // a finished sequence starts over
  playing_ = true;
}

void Sprite::pause() { playing_ = false; }

void Sprite::setFrame(int indexInSequence) {
  const Sequence& s = seqs_[current_];
  int n = static_cast<int>(s.frames.size());
  if (n == 0) return;
  int i = std::clamp(indexInSequence, 1, n);
  double step = s.time / n;
  // With 4 frames in 1000 ms, index 3 gives 500.00025, which frame() divides by 250 and floors to
  // 2, hence frame 3. Loops already played are forgotten.
  elapsed_ = (i - 1) * step + step * 1e-6;  // just inside the frame, safe from rounding
}

const std::string& Sprite::sequence() const { return seqs_[current_].name; }

int Sprite::frame() const {
  const Sequence& s = seqs_[current_];
  int n = static_cast<int>(s.frames.size());
  if (n == 0) return 0;
  if (s.time <= 0) return 1;
  // Must come before the fmod: at the very end of the last loop the remainder is 0, which would
  // show the first frame instead of the last.
  if (finished(s, elapsed_)) return n;
  double inCycle = std::fmod(elapsed_, s.time);
  int i = static_cast<int>(std::floor(inCycle / (s.time / n)));
  return std::clamp(i, 0, n - 1) + 1;
}

int Sprite::sheetFrame() const {
  int f = frame();
  // Turns the position within the sequence into the sheet's frame number; 0 means there is nothing
  // to show.
  return f > 0 ? seqs_[current_].frames[static_cast<size_t>(f - 1)] : 0;
}

double Sprite::width() const {
  int f = sheetFrame();
  // The size follows the current frame, so it can change while playing. It is 0 when the sheet
  // lacks that frame.
  return sheet_ && f >= 1 && f <= sheet_->frameCount() ? sheet_->frame(f).width : 0;
}

double Sprite::height() const {
  int f = sheetFrame();
  return sheet_ && f >= 1 && f <= sheet_->frameCount() ? sheet_->frame(f).height : 0;
}

void Sprite::advance(double dtMs) {
  if (!playing_ || dtMs <= 0 || timeScale <= 0) return;
  const Sequence& s = seqs_[current_];
  if (s.time <= 0) return;
  elapsed_ += dtMs * timeScale;
  // A counted sequence keeps its total time, since finished() compares that with all the loops
  // together.
  if (s.loopCount > 0) {
    if (elapsed_ >= s.loopCount * s.time) {
      elapsed_ = s.loopCount * s.time;  // rests on the last frame
      playing_ = false;
    }
  } else if (elapsed_ >= s.time) {
    elapsed_ = std::fmod(elapsed_, s.time);  // endless: keep the phase, not the total
  }
}

void advanceAllSprites(double dtMs) {
  auto& reg = spriteRegistry();
  // A removed sprite that is still held stays registered but its time stands still, so it goes on
  // from the same phase when inserted again.
  for (size_t i = 0; i < reg.size(); ++i)
    if (!reg[i]->removed()) reg[i]->advance(dtMs);
}

// ---- Factories ----

std::shared_ptr<Image> newImage(Group* parent, const std::string& path, double x, double y) {
  auto img = std::make_shared<Image>(path);
  img->x = x;
  img->y = y;
  if (parent) parent->insert(img);
  return img;
}

std::shared_ptr<Image> newImage(Group* parent, std::shared_ptr<ImageSheet> sheet, int frame, double x, double y) {
  auto img = std::make_shared<Image>(std::move(sheet), frame);
  img->x = x;
  img->y = y;
  if (parent) parent->insert(img);
  return img;
}

std::shared_ptr<Sprite> newSprite(Group* parent, std::shared_ptr<ImageSheet> sheet,
                                  std::vector<Sprite::Sequence> sequences) {
  auto s = std::make_shared<Sprite>(std::move(sheet), std::move(sequences));
  if (parent) parent->insert(s);
  return s;
}

}  // namespace stage
