/*
 * Groups a text's bytes into characters, looks each one up as a sheet frame and sets the glyphs
 * and spaces side by side in font units, while each line collects its own box. Placing then runs
 * as a chain: applySize() spaces the lines, applyAlign() scales them and sets their base
 * positions, and placeLines() shifts them for the anchor. A new text, font or paragraph width
 * starts at layout(), a new size or alignment enters further down, and the steps after it must
 * follow.
 */
#include "text/libBmf.h"

#include <algorithm>
#include <limits>

#include "shell/context.h"
#include "shell/registry.h"

namespace updraft {

void TextInfo::set(const std::string&, double) const { throw ReadOnlyError(); }

namespace {
double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

double alignFraction(const std::string& align) {
  if (align == "right") return 1;
  if (align == "center") return 0.5;
  return 0;
}

// The box of one line in its own frame (font units), kept beside the line group.
struct LineBox {
  // Without this flag the first box would be united with the point 0, 0: a line reaching from y
  // -30 to -5 would seem to extend down to 0.
  bool empty = true;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void add(double ax0, double ay0, double ax1, double ay1) {
    if (empty) {
      x0 = ax0, y0 = ay0, x1 = ax1, y1 = ay1;
      empty = false;
    } else {
      x0 = std::min(x0, ax0), y0 = std::min(y0, ay0), x1 = std::max(x1, ax1), y1 = std::max(y1, ay1);
    }
  }
};

// The line groups of a text: a Group that remembers its elements' box.
class LineGroup : public stage::Group {
 public:
  LineBox box;
  double lineY = 0;             // the y of its reference point in the text's frame
  double baseX = 0, baseY = 0;  // its position before the anchor shift
};

// The box around every line's box, each line scaled as it is and placed at the origin that
// `origin(line)` gives ({x, y}); lines with no box are passed over. Empty bounds when none has one.
template <typename Origin>
stage::Bounds linesBox(const std::vector<stage::GroupPtr>& lines, Origin origin) {
  bool any = false;
  stage::Bounds b;
  for (auto& g : lines) {
    auto* line = static_cast<const LineGroup*>(g.get());
    // An empty line adds nothing to the box but keeps its place in the line spacing, so the lines
    // after it still stand lower.
    if (line->box.empty) continue;
    const auto [ox, oy] = origin(*line);
    double x0 = ox + line->box.x0 * g->xScale, x1 = ox + line->box.x1 * g->xScale;
    double y0 = oy + line->box.y0 * g->yScale, y1 = oy + line->box.y1 * g->yScale;
    if (!any) {
      b = {x0, y0, x1, y1};
      any = true;
    } else {
      b.xMin = std::min(b.xMin, x0), b.yMin = std::min(b.yMin, y0);
      b.xMax = std::max(b.xMax, x1), b.yMax = std::max(b.yMax, y1);
    }
  }
  return b;
}
}  // namespace

// The initialisers read font_, since the parameter has been moved from by then; this relies on
// font_ being declared before info_. No lines are made until the first layout, which newText()
// brings about through setText().
BitmapText::BitmapText(FontPtr font, const TextOptions& o)
    : font_(std::move(font)),
      info_(o.base.value_or(font_ ? font_->info.base : FontInfo{}.base),
            o.space.value_or(font_ ? font_->info.space : FontInfo{}.space),
            o.lineHeight.value_or(font_ ? font_->info.lineHeight : FontInfo{}.lineHeight)) {
  size_ = o.size.value_or(font_ ? font_->info.size : FontInfo{}.size);
  align_ = o.align.value_or("left");
  if (align_ != "right" && align_ != "center") align_ = "left";
  paragraphWidth_ = o.width;
}

double BitmapText::scale() const {
  double fontSize = font_ ? font_->info.size : FontInfo{}.size;
  return fontSize != 0 ? size_ / fontSize : 1;
}

void BitmapText::setText(const std::string& text) {
  text_ = text;
  number_.reset();
  layout();
}

void BitmapText::setText(long long number) {
  text_ = std::to_string(number);
  number_ = number;
  layout();
}

void BitmapText::setFont(FontPtr font) {
  font_ = std::move(font);
  layout();
}

void BitmapText::setParagraphWidth(std::optional<double> width) {
  paragraphWidth_ = width;
  layout();
}

void BitmapText::setAlign(const std::string& align) {
  align_ = (align == "right" || align == "center") ? align : "left";
  applyAlign();
}

void BitmapText::setSize(double size) {
  size_ = size;
  applySize();
}

void BitmapText::setFillColor(double r, double g, double b, double a) {
  fill_ = stage::Color{r, g, b, a};
  for (auto& e : letter_) e->setFillColor(r, g, b, a);
}

std::vector<uint32_t> libBmf::characterCodes(const std::string& text) {
  std::vector<uint32_t> codes;  // the count of bytes in the top byte, the bytes below it
  codes.reserve(text.size());
  // Bytes the last character still waits for. Above 0 only after start() has pushed a character,
  // so codes.back() exists; at most 2, so the shift for a further byte never goes below 0.
  int owed = 0;
  auto start = [&](unsigned char b, int continuation) {
    codes.push_back(0x01000000u | (static_cast<uint32_t>(b) << 16));
    owed = continuation;
  };
  for (unsigned char b : text) {
    // Lead bytes are tested first, so one opens a new character even while the last still waits
    // for bytes.
    if (b == 225 || b == 226) {
      start(b, 2);
    } else if ((b >= 194 && b <= 198) || b == 203) {
      start(b, 1);
    } else if (owed > 0) {
      uint32_t& c = codes.back();
      const uint32_t n = c >> 24;
      // For bytes 195 and 169, start() has left 0x01C30000; n is 1, so the count becomes 2 and 169
      // is shifted by 8, giving 0x02C3A900, whose key is "195169".
      c = ((n + 1) << 24) | (c & 0xFFFFFFu) | (static_cast<uint32_t>(b) << (16 - 8 * n));
      --owed;
    } else {
      start(b, 0);
    }
  }
  return codes;
}

std::string libBmf::keyOf(uint32_t character) {
  std::string key;
  const uint32_t n = character >> 24;
  for (uint32_t i = 0; i < n && i < 3; ++i) key += std::to_string((character >> (16 - 8 * i)) & 0xFF);
  return key;
}

std::vector<std::string> libBmf::characterKeys(const std::string& text) {
  std::vector<std::string> keys;
  for (uint32_t c : characterCodes(text)) keys.push_back(keyOf(c));
  return keys;
}

int Font::frameOf(uint32_t character) const {
  auto cached = frameOfCharacter_.find(character);
  if (cached != frameOfCharacter_.end()) return cached->second;
  auto it = mapping().find(libBmf::keyOf(character));
  int frame = it == mapping().end() ? 0 : it->second;
  // A character the font lacks is kept as 0, so it too is searched only once. Kept frames belong
  // to the present data: putting other data into a used Font would leave them stale.
  frameOfCharacter_.emplace(character, frame);
  return frame;
}

void BitmapText::layout() {
  // Every element is made anew; the old lines go, the last first.
  while (!lines_.empty()) {
    lines_.back()->removeSelf();
    lines_.pop_back();
  }
  letter_.clear();
  if (!font_ || !font_->sheet) return;

  const double base = info_.base(), space = info_.space(), lineHeight = info_.lineHeight();
  const double fontSize = font_->info.size;

  std::shared_ptr<LineGroup> line;
  double lineOffset = 0;
  auto openLine = [&] {
    line = std::make_shared<LineGroup>();
    line->lineY = lineOffset;
    insert(line);
    lines_.push_back(line);
  };
  openLine();

  // The left edge of the last element; it moves past that element only when another follows. After
  // a glyph 30 wide at 0, with base 1, the next one starts at 31.
  double pen = 0;
  bool atLineStart = true;
  stage::DisplayObject* prev = nullptr;  // the last element of the current line
  double prevW = 0, prevH = 0, prevCy = 0;

  auto newLine = [&] {
    lineOffset += 2 * lineHeight;
    pen = 0;
    atLineStart = true;
    prev = nullptr;
    openLine();
  };

  constexpr uint32_t kLineFeed = 0x010A0000u, kSpace = 0x01200000u;
  for (uint32_t character : libBmf::characterCodes(text_)) {
    if (character == kLineFeed) {
      newLine();
      continue;
    }
    if (character == kSpace) {
      // Wrapping is decided only at a space, after the words before it are laid out, so a line can
      // end up wider than the paragraph. The width is first brought to font units: 300 at size 50
      // with font size 100 allows 600. Beyond that the space is dropped and a new line begins.
      // Size 0 is excluded because it is the divisor.
      if (paragraphWidth_ && size_ != 0 && !line->box.empty &&
          line->box.x1 - line->box.x0 > *paragraphWidth_ * fontSize / size_) {
        newLine();
        continue;
      }
      double h = 2, cy = 0;
      if (!atLineStart && prev) {
        pen += prevW + base;
        h = prevH;
        // Centred where the element before it is centred, so a space never makes the line taller
        // than its glyphs (at a line's start: on the line's origin).
        cy = prevCy;
      }
      auto r = std::make_shared<stage::Rect>(space, h);
      r->anchorX = r->anchorY = 0;
      r->x = pen;
      r->y = cy - h / 2;
      // Practically invisible, yet an element like a glyph: it counts in the line's box, so a
      // trailing space shifts a centred or right-aligned line.
      r->alpha = 0.005;
      if (fill_) r->setFillColor(fill_->r, fill_->g, fill_->b, fill_->a);
      line->insert(r);
      line->box.add(r->x, r->y, r->x + space, r->y + h);
      letter_.push_back(r);
      prev = r.get(), prevW = space, prevH = h, prevCy = cy;
      atLineStart = false;
      continue;
    }
    const int frame = font_->frameOf(character);
    // An unmapped character leaves no gap: pen and prev stay as they were.
    if (frame == 0) continue;
    const FontFrame& f = font_->data->frames.at(frame - 1);
    if (!atLineStart && prev) pen += prevW + base;
    auto img = std::make_shared<stage::Image>(font_->sheet, frame);
    img->anchorX = img->anchorY = 0;
    img->setSize(f.width, f.height);
    img->x = pen;
    // The line's y 0 is the middle of the source height: sourceHeight 80 and sourceY 10 put the
    // glyph's top at -30.
    img->y = f.sourceY - f.sourceHeight / 2.0;
    if (fill_) img->setFillColor(fill_->r, fill_->g, fill_->b, fill_->a);
    line->insert(img);
    line->box.add(img->x, img->y, img->x + f.width, img->y + f.height);
    letter_.push_back(img);
    prev = img.get(), prevW = f.width, prevH = f.height, prevCy = img->y + f.height / 2.0;
    atLineStart = false;
  }
  applySize();
}

void BitmapText::applyAlign() {
  const double s = scale();
  const double ax = alignFraction(align_);
  for (auto& g : lines_) {
    auto* line = static_cast<LineGroup*>(g.get());
    double refX = 0, refY = 0;
    if (!line->box.empty) {
      // A centred line with a box from 0 to 200 has refX 100; at scale 0.5 its baseX is -50 and it
      // spans -50 to 50. Vertically the middle of its own box lands on lineY.
      refX = line->box.x0 + ax * (line->box.x1 - line->box.x0);
      refY = (line->box.y0 + line->box.y1) / 2;
    }
    g->xScale = g->yScale = s;
    line->baseX = -refX * s;
    line->baseY = line->lineY - refY * s;
  }
  placeLines();
}

void BitmapText::applySize() {
  const double s = scale();
  // With line height 40 and scale 0.5 the third line (k = 2) stands at 80.
  for (size_t k = 0; k < lines_.size(); ++k)
    static_cast<LineGroup*>(lines_[k].get())->lineY = static_cast<double>(k) * 2 * info_.lineHeight() * s;
  applyAlign();
}

// Shifts every line so that the anchor point of the text's box lies at the object's origin.
void BitmapText::placeLines() {
  const stage::Bounds b =
      linesBox(lines_, [](const LineGroup& line) { return std::pair<double, double>(line.baseX, line.baseY); });
  // Worked out from the base positions, not from x and y, so repeated anchor writes do not add up.
  // For a box from -50 to 50, anchor 0.5 gives dx 0 and anchor 0 gives 50.
  const double dx = -(b.xMin + clamp01(anchorX) * b.width());
  const double dy = -(b.yMin + clamp01(anchorY) * b.height());
  for (auto& g : lines_) {
    auto* line = static_cast<const LineGroup*>(g.get());
    g->x = line->baseX + dx;
    g->y = line->baseY + dy;
  }
}

stage::Bounds BitmapText::localBox() const {
  return linesBox(lines_, [](const LineGroup& line) { return std::pair<double, double>(line.x, line.y); });
}

namespace libBmf {

FontPtr loadFont(GameContext& ctx, const std::string& path) { return fontFromData(path, fontData::get(ctx, path)); }

FontPtr fontFromData(const std::string& path, std::shared_ptr<const FontData> data) {
  if (!data) return nullptr;
  auto font = std::make_shared<Font>();
  font->path = path;
  font->data = std::move(data);
  std::vector<stage::ImageSheet::Frame> frames;
  frames.reserve(font->data->frames.size());
  // The order must stay that of the data, because layout() uses one frame number for both the
  // sheet and the data's list.
  for (auto& f : font->data->frames) frames.push_back({f.x, f.y, f.width, f.height});
  font->sheet = stage::ImageSheet::frames(path + ".png", std::move(frames));
  const FontData& d = *font->data;
  // A field absent from the data leaves the FontInfo default standing.
  if (d.lineHeight) font->info.lineHeight = *d.lineHeight;
  if (d.base) font->info.base = *d.base;
  if (d.space) font->info.space = *d.space;
  if (d.size) font->info.size = *d.size;
  return font;
}

TextPtr newText(const std::string& text, FontPtr font, const TextOptions& options) {
  auto t = std::make_shared<BitmapText>(std::move(font), options);
  t->setText(text);
  return t;
}

TextPtr newText(long long number, FontPtr font, const TextOptions& options) {
  auto t = std::make_shared<BitmapText>(std::move(font), options);
  t->setText(number);
  return t;
}

void load(GameContext&) {}

// The three shared fonts, loaded once per run by the load scene (the `fonts` module).
static void loadSharedFonts(GameContext& ctx) {
  SharedFonts& shared = fonts(ctx);
  // A font that cannot be read is stored as null, and texts made with it have no lines.
  shared.arial = loadFont(ctx, "script/bitmapfont/arial");
  shared.main = loadFont(ctx, "script/bitmapfont/aldo_the_apache");
  shared.mainSmall = loadFont(ctx, "script/bitmapfont/aldo_the_apache_small");
}

}  // namespace libBmf

SharedFonts& fonts(GameContext& ctx) { return ctx.part<SharedFonts>(); }

GAME_MODULE(libBmf, &libBmf::load);
GAME_MODULE(fonts, &libBmf::loadSharedFonts);

}  // namespace updraft
