// Bitmap fonts and bitmap text objects. loadFont makes a font record from a font's data and sheet
// image; newText makes a BitmapText: a display group whose children are its lines, each a group of
// glyph images and space rectangles, laid out again whenever text, font or paragraph width is
// written. Units: font units are pixels of the sheet; a line's scale is size / font info size.
// The three shared fonts (fonts(context)) are set by the load scene.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "stage/display.h"
#include "text/fontData.h"

namespace updraft {

class GameContext;

// Spacing record of a font (defaults: lineHeight 40, base 1, space 14, size 100).
struct FontInfo {
  double lineHeight = 40, base = 1, space = 14, size = 100;
};

// A font record: its own sheet (sharing the decoded image) and info; the shared frame index.
struct Font {
  std::string path;                          // "script/bitmapfont/aldo_the_apache"
  std::shared_ptr<stage::ImageSheet> sheet;  // image "<path>.png" with the data's frames
  std::shared_ptr<const FontData> data;      // shared by every load of the path
  const std::map<std::string, int>& mapping() const { return data->frameIndex; }
  FontInfo info;
  // The frame (1-based; 0: none) of a character given by its bytes packed as libBmf::characterCodes
  // gives them: looked up by its key in mapping() the first time, then kept, so laying out a text
  // builds and compares no key strings.
  int frameOf(uint32_t character) const;

 private:
  mutable std::unordered_map<uint32_t, int> frameOfCharacter_;
};
using FontPtr = std::shared_ptr<Font>;

// The error of a write to a text's read-only info.
class ReadOnlyError : public std::runtime_error {
 public:
  ReadOnlyError() : std::runtime_error("Attempt to modify read-only table") {}
};

// A text object's spacing record (font units), fixed at creation: reads work, writes throw.
class TextInfo {
 public:
  TextInfo(double base, double space, double lineHeight) : base_(base), space_(space), lineHeight_(lineHeight) {}
  double base() const { return base_; }
  double space() const { return space_; }
  double lineHeight() const { return lineHeight_; }
  // Any write (a new or an existing field) throws ReadOnlyError("Attempt to modify read-only table").
  [[noreturn]] void set(const std::string& field, double value) const;

 private:
  double base_, space_, lineHeight_;
};

// Options of newText; every field optional.
struct TextOptions {
  std::optional<double> size;                     // default: the font's info size
  std::optional<double> base, space, lineHeight;  // defaults: the font's info values
  std::optional<std::string> align;               // "left" (default), "center", "right"
  std::optional<double> width;                    // paragraph width in content units; none = no wrapping
};

class BitmapText : public stage::Group {
 public:
  BitmapText(FontPtr font, const TextOptions& options);

  // Text: the value last written; a whole number is laid out as its decimal digits.
  void setText(const std::string& text);
  void setText(const char* text) { setText(std::string(text ? text : "")); }
  void setText(long long number);
  void setText(int number) { setText(static_cast<long long>(number)); }
  const std::string& text() const { return text_; }            // as laid out ("5" for 5)
  std::optional<long long> number() const { return number_; }  // set when a whole number was written

  // Font: laid out again with the new font's glyphs and info size; `info` stays as made.
  void setFont(FontPtr font);
  const FontPtr& font() const { return font_; }
  // Paragraph width (content units) for wrapping at spaces; nullopt = none. Lays out again.
  void setParagraphWidth(std::optional<double> width);
  // Alignment of every line; unknown values are stored as "left". No new layout.
  void setAlign(const std::string& align);
  const std::string& align() const { return align_; }
  // Display size; every line's scale becomes size / font info size. No new layout.
  void setSize(double size);
  double size() const { return size_; }
  // The read-only spacing record.
  const TextInfo& info() const { return info_; }

  // Fill colour of every element (absent numbers count as 1), kept for later layouts too.
  void setFillColor(double r = 1, double g = 1, double b = 1, double a = 1);
  const std::optional<stage::Color>& fillColor() const { return fill_; }

  // The line groups from the top, and every element of every line in layout order.
  const std::vector<stage::GroupPtr>& lines() const { return lines_; }
  const std::vector<stage::ObjectPtr>& letter() const { return letter_; }

  // The anchor fractions (clamped to 0..1 when used): the point of the text's box that lies at x, y.
  // Both 0.5 at creation; -1 acts as 0 (left/top), 1 as right/bottom. Written through a BitmapText
  // (text->anchorX = -1, or setAnchor) they move the lines at once.
  class Anchor {
   public:
    Anchor(BitmapText* owner, double v) : owner_(owner), v_(v) {}
    Anchor& operator=(double v) {
      v_ = v;
      owner_->placeLines();
      return *this;
    }
    Anchor& operator=(const Anchor& o) { return *this = o.v_; }
    operator double() const { return v_; }

   private:
    BitmapText* owner_;
    double v_;
  };
  Anchor anchorX{this, 0.5}, anchorY{this, 0.5};
  void setAnchor(double ax, double ay) {
    anchorX = ax;
    anchorY = ay;
  }
  // The text's box (union of its elements) in the object's own frame, before its own transform
  // (so the anchor point of it lies at 0, 0).
  stage::Bounds localBox() const;
  // Box width and height in the object's own frame (content units before the object's scale).
  double boxWidth() const { return localBox().width(); }
  double boxHeight() const { return localBox().height(); }

  // Small values a caller keeps with the text (a counter, a rest position); no effect on layout.
  std::map<std::string, double> values;

  double width() const override { return boxWidth(); }
  double height() const override { return boxHeight(); }

 private:
  void layout();
  void applyAlign();
  void applySize();
  void placeLines();
  double scale() const;

  std::string text_;
  std::optional<long long> number_;
  FontPtr font_;
  double size_ = 100;
  std::string align_ = "left";
  std::optional<double> paragraphWidth_;
  TextInfo info_;
  std::optional<stage::Color> fill_;
  std::vector<stage::GroupPtr> lines_;
  std::vector<stage::ObjectPtr> letter_;
};
using TextPtr = std::shared_ptr<BitmapText>;

namespace libBmf {
// Makes a new font record for a font path without extension ("script/bitmapfont/arial"). The data
// are read once per path; each call makes a new sheet sharing the decoded image. Null when the
// font's data cannot be read.
FontPtr loadFont(GameContext& context, const std::string& path);
// Makes a font record from font data already read: the sheet "<path>.png" with the data's frames
// and the data's info over the defaults. Null when data is null.
FontPtr fontFromData(const std::string& path, std::shared_ptr<const FontData> data);
// Makes a text object (not inserted anywhere; anchors 0.5). A null font gives an empty group.
TextPtr newText(const std::string& text, FontPtr font, const TextOptions& options = {});
TextPtr newText(long long number, FontPtr font, const TextOptions& options = {});
inline TextPtr newText(int number, FontPtr font, const TextOptions& options = {}) {
  return newText(static_cast<long long>(number), std::move(font), options);
}
inline TextPtr newText(const char* text, FontPtr font, const TextOptions& options = {}) {
  return newText(std::string(text ? text : ""), std::move(font), options);
}
// The character groups of a text, as keys ("65", "195169", "10", "32").
std::vector<std::string> characterKeys(const std::string& text);
// The same groups, each one's bytes (one to three) packed into a number: the count in the top byte,
// then the bytes from the high end down ("A" is 0x01410000). keyOf gives its key.
std::vector<uint32_t> characterCodes(const std::string& text);
std::string keyOf(uint32_t character);
// Module load (nothing to build).
void load(GameContext& context);
}  // namespace libBmf

// The three fonts every screen shares, kept in the game's context (set by the load scene; null
// before): fonts(context).main ...
struct SharedFonts {
  FontPtr arial;      // "script/bitmapfont/arial"
  FontPtr main;       // "script/bitmapfont/aldo_the_apache"
  FontPtr mainSmall;  // "script/bitmapfont/aldo_the_apache_small"
};
SharedFonts& fonts(GameContext& context);

}  // namespace updraft
