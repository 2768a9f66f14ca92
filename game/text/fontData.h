// Font data records: where each glyph lies in a font's sheet image and which character key maps to
// which frame. Read from "<path>.json" below the asset root (path with "/" as in
// "script/bitmapfont/aldo_the_apache"; registered under the dotted name
// "script.bitmapfont.aldo_the_apache"), once per path, and shared by every later load.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace updraft {

class GameContext;

// One frame, in pixels of the sheet image.
struct FontFrame {
  int x = 0, y = 0, width = 0, height = 0;
  int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
};

struct FontData {
  std::vector<FontFrame> frames;                        // frame numbers count from 1 in list order
  std::map<std::string, int> frameIndex;                // character key -> frame number
  int sheetContentWidth = 0, sheetContentHeight = 0;    // declared; not used for layout
  std::optional<double> lineHeight, base, space, size;  // the optional info block
};

namespace fontData {
// The dotted name of a font path ("script/bitmapfont/arial" -> "script.bitmapfont.arial").
std::string dottedName(const std::string& path);
// The data of a font path, read from the context's app's assets on its first use in this run (null
// when the file is missing or malformed).
std::shared_ptr<const FontData> get(GameContext& context, const std::string& path);
// Parses font data from JSON text; null when malformed.
std::shared_ptr<FontData> parse(const std::string& jsonText);
// How many font data files this run has read (tests: shared reads).
int readCount(GameContext& context);
}  // namespace fontData

}  // namespace updraft
