// The font data of the two game fonts keep fixed figures: frame counts, characters, cell sizes,
// glyph boxes, baselines and every glyph width. These tests compare the committed data with a table
// typed in by hand, check that the rectangles lie inside their sheet without touching each other, and
// that the sheet holds white glyph pixels inside the rectangles and nothing outside them.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

std::string assetPath(const std::string& rel) { return std::string(TEST_ASSET_DIR) + "/" + rel; }

Json readJson(const std::string& rel) {
  std::ifstream in(assetPath(rel));
  EXPECT_TRUE(in.good()) << rel;
  if (!in.good()) return Json::object();
  return Json::parse(in);
}

struct Rect {
  int x, y, w, h;
};

// Expected box of one glyph: character, width, height, sourceY.
struct Glyph {
  char ch;
  int width, height, sourceY;
};

struct FontExpect {
  std::string path;
  int frames;
  int cell;                   // cells are square
  int baseline;               // inside the cell
  std::vector<Glyph> glyphs;  // in ascending code
  bool hasSpace;
};

// Capitals and digits share a height and top; Q, underscore, period and comma have their own boxes.
std::vector<Glyph> gameGlyphs(const std::string& chars, const std::vector<int>& widths, int capH, int capTop, int qH,
                              int underH, int underTop) {
  std::vector<Glyph> out;
  for (size_t i = 0; i < chars.size(); ++i) {
    char c = chars[i];
    if (c == 'Q') {
      out.push_back({c, widths[i], qH, capTop});
    } else if (c == '_') {
      out.push_back({c, widths[i], underH, underTop});
    } else {
      out.push_back({c, widths[i], capH, capTop});
    }
  }
  return out;
}

FontExpect largeFont() {
  const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  const std::vector<int> widths = {82, 52, 78, 82, 90, 78, 78, 80, 80, 78,                // 0-9
                                   84, 84, 82, 82, 68, 66, 84, 82, 50, 74,  88, 70, 106,  // A-M
                                   84, 84, 80, 84, 84, 76, 82, 82, 84, 130, 94, 88, 76,   // N-Z
                                   94};                                                   // _
  return {"script/bitmapfont/aldo_the_apache", 37, 320, 228, gameGlyphs(chars, widths, 138, 90, 162, 20, 240), false};
}

FontExpect smallFont() {
  const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  const std::vector<int> widths = {76, 48, 72, 76, 84, 72, 74, 76, 74, 72,               // 0-9
                                   78, 78, 76, 76, 64, 62, 78, 78, 46, 70,  82, 66, 98,  // A-M
                                   80, 78, 74, 78, 78, 72, 78, 76, 78, 122, 88, 82, 72,  // N-Z
                                   88};                                                  // _
  std::vector<Glyph> g = {{',', 28, 52, 185}, {'.', 28, 30, 184}};
  for (const Glyph& x : gameGlyphs(chars, widths, 128, 86, 150, 20, 224)) g.push_back(x);
  return {"script/bitmapfont/aldo_the_apache_small", 40, 300, 214, g, true};
}

SDL_Surface* loadRgba(const std::string& rel) {
  SDL_Surface* raw = IMG_Load(assetPath(rel).c_str());
  if (!raw) return nullptr;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  return s;
}

struct Pixel {
  Uint8 r, g, b, a;
};

Pixel pixelAt(SDL_Surface* s, int x, int y) {
  const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

Rect rectOf(const Json& f) {
  return {f["x"].get<int>(), f["y"].get<int>(), f["width"].get<int>(), f["height"].get<int>()};
}

// True when the two rectangles keep at least `gap` empty pixels between them.
bool apart(const Rect& a, const Rect& b, int gap) {
  return a.x + a.w + gap <= b.x || b.x + b.w + gap <= a.x || a.y + a.h + gap <= b.y || b.y + b.h + gap <= a.y;
}

class GameFontTest : public ::testing::TestWithParam<FontExpect> {};

TEST_P(GameFontTest, FramesAndIndexMatchTheTable) {
  const FontExpect& e = GetParam();
  Json data = readJson(e.path + ".json");
  ASSERT_TRUE(data.contains("sheet"));
  EXPECT_FALSE(data.contains("info")) << "the game fonts run on the default spacing";
  EXPECT_EQ(data["sheet"]["sheetContentWidth"], 512);
  EXPECT_EQ(data["sheet"]["sheetContentHeight"], 1024);
  const Json& frames = data["sheet"]["frames"];
  ASSERT_EQ(frames.size(), size_t(e.frames));

  // The index lists keys in ascending code and numbers the frames 1, 2, 3, ...
  const Json& index = data["frameIndex"];
  ASSERT_EQ(index.size(), size_t(e.frames));
  std::vector<int> codes;
  if (e.hasSpace) codes.push_back(32);
  for (const Glyph& g : e.glyphs) codes.push_back(static_cast<unsigned char>(g.ch));
  int n = 0;
  for (auto it = index.begin(); it != index.end(); ++it, ++n) {
    ASSERT_LT(n, int(codes.size()));
    EXPECT_EQ(it.key(), std::to_string(codes[n])) << "key " << n + 1;
    EXPECT_EQ(it.value().get<int>(), n + 1) << "key " << it.key();
  }

  size_t first = 0;
  if (e.hasSpace) {
    const Json& sp = frames[0];
    EXPECT_EQ(sp["x"], 0);
    EXPECT_EQ(sp["y"], 0);
    EXPECT_EQ(sp["width"], 1);
    EXPECT_EQ(sp["height"], 1);
    EXPECT_EQ(sp["sourceWidth"], 16);
    EXPECT_EQ(sp["sourceHeight"], 150);
    first = 1;
  }
  for (size_t i = 0; i < e.glyphs.size(); ++i) {
    const Glyph& g = e.glyphs[i];
    const Json& f = frames[first + i];
    SCOPED_TRACE(std::string("glyph '") + g.ch + "'");
    EXPECT_EQ(f["width"], g.width);
    EXPECT_EQ(f["height"], g.height);
    EXPECT_EQ(f["sourceY"], g.sourceY);
    EXPECT_EQ(f["sourceWidth"], e.cell);
    EXPECT_EQ(f["sourceHeight"], e.cell);
    const int centred = (e.cell - g.width) / 2;
    EXPECT_LE(std::abs(f["sourceX"].get<int>() - centred), 3) << "horizontally centred in the cell";
    EXPECT_GE(f["x"].get<int>(), 2);
    EXPECT_GE(f["y"].get<int>(), 2);
  }
}

TEST_P(GameFontTest, GlyphsShareTheBaseline) {
  const FontExpect& e = GetParam();
  Json data = readJson(e.path + ".json");
  const Json& frames = data["sheet"]["frames"];
  const Json& index = data["frameIndex"];
  auto bottom = [&](char c) {
    const Json& f = frames[index[std::to_string(int(c))].get<int>() - 1];
    return f["sourceY"].get<int>() + f["height"].get<int>();
  };
  for (char c : std::string("0123456789ABCDEFGHIJKLMNOPRSTUVWXYZ")) EXPECT_EQ(bottom(c), e.baseline) << c;
  EXPECT_EQ(bottom('Q') - e.baseline, e.cell == 320 ? 24 : 22) << "the tail of Q";
  if (e.hasSpace) {
    EXPECT_EQ(bottom('.'), e.baseline) << "the period rests on the baseline";
    EXPECT_EQ(bottom(',') - e.baseline, 23) << "the comma reaches below the baseline";
  } else {
    EXPECT_FALSE(index.contains("46"));
    EXPECT_FALSE(index.contains("44"));
    EXPECT_FALSE(index.contains("32"));
  }
}

// Every rectangle inside the sheet image, none touching another, glyph pixels white and opaque
// somewhere inside each, and no stray pixel outside them (it would bleed into no frame, but shows a
// sheet drawn apart from its data).
void checkSheet(const std::string& path, bool gapFromCorner) {
  Json data = readJson(path + ".json");
  SDL_Surface* s = loadRgba(path + ".png");
  ASSERT_NE(s, nullptr) << IMG_GetError();
  EXPECT_EQ(s->w, data["sheet"]["sheetContentWidth"].get<int>());
  EXPECT_EQ(s->h, data["sheet"]["sheetContentHeight"].get<int>());
  std::vector<Rect> rects;
  for (const Json& f : data["sheet"]["frames"]) {
    Rect r = rectOf(f);
    if (r.w == 1 && r.h == 1 && r.x == 0 && r.y == 0) continue;  // the never-drawn space frame
    rects.push_back(r);
  }
  std::vector<Uint8> covered(size_t(s->w) * s->h, 0);
  for (size_t i = 0; i < rects.size(); ++i) {
    const Rect& r = rects[i];
    ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= s->w && r.y + r.h <= s->h)
        << path << " frame at " << r.x << "," << r.y << " lies outside the sheet";
    if (gapFromCorner) {
      EXPECT_TRUE(r.x >= 2 && r.y >= 2);
    }
    for (size_t j = i + 1; j < rects.size(); ++j) {
      EXPECT_TRUE(apart(r, rects[j], 2)) << path << ": frames at " << r.x << "," << r.y << " and " << rects[j].x << ","
                                         << rects[j].y << " are closer than 2 pixels";
    }
    int opaque = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        covered[size_t(y) * s->w + x] = 1;
        Pixel p = pixelAt(s, x, y);
        if (p.a > 128) {
          ++opaque;
          EXPECT_TRUE(p.r > 245 && p.g > 245 && p.b > 245) << path << " glyph pixel not white at " << x << "," << y;
        }
      }
    EXPECT_GT(opaque, 0) << path << ": empty frame at " << r.x << "," << r.y;
  }
  int stray = 0;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x)
      if (!covered[size_t(y) * s->w + x] && pixelAt(s, x, y).a != 0) ++stray;
  EXPECT_EQ(stray, 0) << path << ": pixels outside every frame";
  SDL_FreeSurface(s);
}

TEST_P(GameFontTest, RectanglesLieInsideTheSheetAndApart) { checkSheet(GetParam().path, true); }

INSTANTIATE_TEST_SUITE_P(GameFonts, GameFontTest, ::testing::Values(largeFont(), smallFont()),
                         [](const ::testing::TestParamInfo<FontExpect>& i) {
                           return i.param.cell == 320 ? std::string("Large") : std::string("Small");
                         });

// Image size of an asset, or 0 x 0 when it does not load.
SDL_Point imageSize(const std::string& rel) {
  SDL_Surface* s = IMG_Load(assetPath(rel).c_str());
  if (!s) return {0, 0};
  SDL_Point p{s->w, s->h};
  SDL_FreeSurface(s);
  return p;
}

// The keyboard font: the 26 capitals at least, one cell size, and glyphs that fit the keyboard's
// images at the sizes it draws them (labels at 140, the typed name at 160, relative to info size).
TEST(KeyboardFont, MapsCapitalsAndFitsTheKeyImages) {
  const std::string path = "script/bitmapfont/arial";
  Json data = readJson(path + ".json");
  const Json& frames = data["sheet"]["frames"];
  const Json& index = data["frameIndex"];
  double infoSize = 100;
  if (data.contains("info") && data["info"].contains("size")) infoSize = data["info"]["size"].get<double>();
  const SDL_Point key = imageSize("script/bitmapfont/key1.png");
  const SDL_Point box = imageSize("script/bitmapfont/key_textbox.png");
  ASSERT_GT(key.x, 0);
  ASSERT_GT(box.x, 0);
  int cellW = -1, cellH = -1;
  for (int code = 'A'; code <= 'Z'; ++code) {
    SCOPED_TRACE(std::string(1, char(code)));
    ASSERT_TRUE(index.contains(std::to_string(code)));
    const int frame = index[std::to_string(code)].get<int>();
    ASSERT_GE(frame, 1);
    ASSERT_LE(frame, int(frames.size()));
    const Json& f = frames[frame - 1];
    if (cellW < 0) {
      cellW = f["sourceWidth"].get<int>();
      cellH = f["sourceHeight"].get<int>();
    }
    EXPECT_EQ(f["sourceWidth"].get<int>(), cellW);
    EXPECT_EQ(f["sourceHeight"].get<int>(), cellH);
    // glyph top and bottom relative to the line's middle, in font units
    const double top = f["sourceY"].get<double>() - cellH / 2.0;
    const double bottom = top + f["height"].get<double>();
    const double label = 140 / infoSize, name = 160 / infoSize;
    EXPECT_LE(f["width"].get<double>() * label, key.x - 20) << "label wider than its key";
    EXPECT_LE(-top * label, key.y / 2.0 - 8) << "label reaches over the key's top";
    EXPECT_LE(bottom * label, key.y / 2.0 - 8) << "label reaches under the key's bottom";
    // the typed name stands 15 below the text box's centre
    EXPECT_LE(-top * name - 15, box.y / 2.0) << "name reaches over the text box";
    EXPECT_LE(bottom * name + 15, box.y / 2.0) << "name reaches under the text box";
  }
  checkSheet(path, false);
}

}  // namespace
