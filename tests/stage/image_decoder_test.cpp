// The worker-thread PNG decoder: every kind of PNG comes out as the ARGB pixels SDL_image reads
// from it, framed by a border that repeats its edge; files that cannot be decoded say why without
// holding up the others, and a budget of decoded bytes smaller than any image still lets every one
// through, one at a time.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../stage/src/image_decoder.h"

namespace fs = std::filesystem;
using stage::detail::ImageDecoder;
using stage::detail::pngSize;

namespace {

constexpr int kW = 7, kH = 5;

// A kW x kH picture in libpng's simplified format `format`, every pixel different (colour and,
// where there is alpha, opacity), written to `file`.
bool writePng(const fs::path& file, png_uint_32 format) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = kW;
  img.height = kH;
  img.format = format;
  bool colormap = format & PNG_FORMAT_FLAG_COLORMAP;
  if (colormap) img.colormap_entries = kW * kH;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(img));
  std::vector<png_byte> map(PNG_IMAGE_COLORMAP_SIZE(img));
  int channels = PNG_IMAGE_SAMPLE_CHANNELS(format), size = PNG_IMAGE_SAMPLE_COMPONENT_SIZE(format);
  if (colormap) {
    for (int i = 0; i < kW * kH; ++i) {
      png_byte* e = map.data() + i * channels;
      e[0] = png_byte(i * 7);
      e[1] = png_byte(255 - i * 5);
      e[2] = png_byte(i * 3 + 40);
      if (channels == 4) e[3] = png_byte(i * 7 + 10);
      pixels[i] = png_byte(i);
    }
  } else {
    for (int i = 0; i < kW * kH; ++i)
      for (int c = 0; c < channels; ++c) {
        int v = (i * 37 + c * 71 + 13) % 256;
        if (size == 2) reinterpret_cast<png_uint_16*>(pixels.data())[i * channels + c] = png_uint_16(v * 257 + i);
        else pixels[i * channels + c] = png_byte(v);
      }
  }
  return png_image_write_to_file(&img, file.c_str(), 0, pixels.data(), 0, colormap ? map.data() : nullptr) != 0;
}

// The same kind of picture, 8-bit RGBA, written interlaced (Adam7).
bool writeInterlacedPng(const fs::path& file) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> pixels(size_t(kW) * kH * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = png_byte((i * 53 + 7) % 256);
  std::vector<png_bytep> rows;
  for (int y = 0; y < kH; ++y) rows.push_back(pixels.data() + size_t(y) * kW * 4);
  bool ok = info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

// What SDL_image reads from the file, as ARGB8888.
std::vector<Uint32> readWithSdl(const fs::path& file) {
  std::vector<Uint32> out;
  SDL_Surface* s = IMG_Load(file.c_str());
  SDL_Surface* c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
  if (c)
    for (int y = 0; y < c->h; ++y)
      for (int x = 0; x < c->w; ++x)
        out.push_back(reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(c->pixels) + y * c->pitch)[x]);
  if (c) SDL_FreeSurface(c);
  if (s) SDL_FreeSurface(s);
  return out;
}

// Every result of what was submitted, waiting as the renderer does.
std::map<std::uint64_t, ImageDecoder::Decoded> collectAll(ImageDecoder& dec, size_t expected) {
  std::map<std::uint64_t, ImageDecoder::Decoded> got;
  while (got.size() < expected) {
    auto batch = dec.collect(true);
    if (batch.empty()) break;
    for (auto& d : batch) got[d.id] = std::move(d);
  }
  return got;
}

class ImageDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("stage_decoder_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST_F(ImageDecoderTest, EveryKindOfPngComesOutAsSdlImageReadsItWithItsEdgeAround) {
  struct Case {
    const char* name;
    png_uint_32 format;
  } cases[] = {
      {"grey", PNG_FORMAT_GRAY},
      {"grey and alpha", PNG_FORMAT_GA},
      {"rgb", PNG_FORMAT_RGB},
      {"rgba", PNG_FORMAT_RGBA},
      {"rgba, 16 bits", PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_LINEAR},
      {"palette", PNG_FORMAT_RGB | PNG_FORMAT_FLAG_COLORMAP},
      {"palette with transparency", PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP},
  };
  ImageDecoder dec(2, size_t(64) << 20);
  const int pad = 2;
  std::vector<fs::path> files;
  for (size_t k = 0; k < std::size(cases); ++k) {
    files.push_back(dir_ / ("case" + std::to_string(k) + ".png"));
    ASSERT_TRUE(writePng(files.back(), cases[k].format)) << cases[k].name;
    int w = 0, h = 0;
    ASSERT_TRUE(pngSize(files.back().string(), w, h)) << cases[k].name;
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    dec.submit(k, files.back().string(), w, h, pad);
  }
  auto got = collectAll(dec, std::size(cases));
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    const auto& px = got[k].pixels;
    ASSERT_FALSE(px.empty()) << got[k].error;
    ASSERT_EQ(px.width(), kW + 2 * pad);
    ASSERT_EQ(px.height(), kH + 2 * pad);
    std::vector<Uint32> want = readWithSdl(files[k]);
    ASSERT_EQ(want.size(), size_t(kW * kH));
    int wrong = 0;
    for (int y = 0; y < px.height(); ++y)
      for (int x = 0; x < px.width(); ++x) {
        int sx = std::clamp(x - pad, 0, kW - 1), sy = std::clamp(y - pad, 0, kH - 1);
        if (px.row(y)[x] != want[size_t(sy * kW + sx)]) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "pixels unlike SDL_image's (border included)";
  }
}

TEST_F(ImageDecoderTest, FilesThatCannotBeDecodedSayWhyAndTheOthersStillComeOneAtATime) {
  fs::path good = dir_ / "good.png", cut = dir_ / "cut.png", notPng = dir_ / "text.png";
  ASSERT_TRUE(writePng(good, PNG_FORMAT_RGBA));
  {
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 40);  // the header, then nothing
  }
  std::ofstream(notPng) << "not a picture at all, though long enough for a header";
  int w = 0, h = 0;
  EXPECT_TRUE(pngSize(cut.string(), w, h));  // its header reads well: only decoding finds out
  EXPECT_FALSE(pngSize(notPng.string(), w, h));
  EXPECT_FALSE(pngSize((dir_ / "missing.png").string(), w, h));

  // A budget of one byte: every image is larger, so each goes alone once the one before it was
  // collected.
  ImageDecoder dec(3, 1);
  std::vector<fs::path> files = {good, cut, dir_ / "missing.png", good, notPng, good};
  for (size_t k = 0; k < files.size(); ++k) dec.submit(k, files[k].string(), kW, kH, 1);
  auto got = collectAll(dec, files.size());
  ASSERT_EQ(got.size(), files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k].filename().string());
    bool ok = files[k] == good;
    EXPECT_EQ(got[k].pixels.empty(), !ok);
    EXPECT_EQ(got[k].error.empty(), ok) << got[k].error;
  }
}

// The transparent middle of a frame picture, found from its centre: the whole empty rectangle
// inside the border, in the picture's own coordinates whatever border the pixels carry; nothing
// when the centre is not transparent or the empty part is small.
TEST(TransparentMiddle, AFramesEmptyMiddleIsFoundAndLittleOrNoneIsNot) {
  struct Case {
    const char* what;
    int w, h;
    SDL_Rect clear;  // the transparent part of the picture (w = 0: none)
    int pad;
    SDL_Rect want;
  };
  const Case cases[] = {
      {"a frame", 100, 80, {10, 12, 80, 55}, 0, {10, 12, 80, 55}},
      {"a frame, padded pixels", 100, 80, {10, 12, 80, 55}, 1, {10, 12, 80, 55}},
      {"the middle off centre", 100, 80, {3, 5, 60, 70}, 1, {3, 5, 60, 70}},
      {"a hole under a quarter", 100, 80, {40, 30, 30, 25}, 0, {0, 0, 0, 0}},
      {"all opaque", 100, 80, {0, 0, 0, 0}, 1, {0, 0, 0, 0}},
      {"all transparent", 64, 32, {0, 0, 64, 32}, 1, {0, 0, 64, 32}},
      {"too small to bother", 12, 12, {2, 2, 8, 8}, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    stage::detail::PixelBuffer px(c.w + 2 * c.pad, c.h + 2 * c.pad);
    ASSERT_FALSE(px.empty());
    for (int y = 0; y < px.height(); ++y)
      for (int x = 0; x < px.width(); ++x) {
        int ix = x - c.pad, iy = y - c.pad;
        bool clear = ix >= c.clear.x && ix < c.clear.x + c.clear.w && iy >= c.clear.y && iy < c.clear.y + c.clear.h;
        px.row(y)[x] = clear ? 0x00FFFFFFu : 0xFF336699u;
      }
    SDL_Rect r = stage::detail::transparentMiddle(px, c.pad);
    EXPECT_EQ(r.w, c.want.w) << c.what;
    EXPECT_EQ(r.h, c.want.h) << c.what;
    if (c.want.w > 0) {
      EXPECT_EQ(r.x, c.want.x) << c.what;
      EXPECT_EQ(r.y, c.want.y) << c.what;
    }
  }
}

// Read a row at a time (a mask's box, a large picture packed), every kind of PNG gives the rows
// SDL_image reads, interlaced ones too; a file cut short or not a PNG says so.
TEST_F(ImageDecoderTest, EveryKindOfPngReadRowByRowGivesTheSamePixels) {
  struct Rows final : stage::detail::PngRowSink {
    std::vector<Uint32> px;
    int w = 0, h = 0, next = 0;
    bool start(int width, int height) override {
      w = width, h = height;
      return true;
    }
    void row(int y, const Uint32* p) override {
      EXPECT_EQ(y, next++) << "rows in order";
      px.insert(px.end(), p, p + w);
    }
  };
  const png_uint_32 formats[] = {PNG_FORMAT_GRAY,
                                 PNG_FORMAT_GA,
                                 PNG_FORMAT_RGB,
                                 PNG_FORMAT_RGBA,
                                 PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_LINEAR,
                                 PNG_FORMAT_RGB | PNG_FORMAT_FLAG_COLORMAP,
                                 PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP};
  std::vector<fs::path> files;
  for (png_uint_32 format : formats) {
    files.push_back(dir_ / ("rows" + std::to_string(files.size()) + ".png"));
    ASSERT_TRUE(writePng(files.back(), format));
  }
  files.push_back(dir_ / "interlaced.png");
  ASSERT_TRUE(writeInterlacedPng(files.back()));
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Rows rows;
    std::string error;
    ASSERT_TRUE(stage::detail::readPngRows(file.string(), rows, error)) << error;
    EXPECT_EQ(rows.w, kW);
    EXPECT_EQ(rows.h, kH);
    EXPECT_EQ(rows.px, readWithSdl(file));
    stage::detail::PackedPixels packed = stage::detail::decodePngPacked(file.string(), error);
    ASSERT_TRUE(packed.complete()) << error;
    std::vector<Uint32> unpacked;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) unpacked.push_back(packed.at(x, y));
    EXPECT_EQ(unpacked, rows.px);
  }
  fs::path cut = dir_ / "cut.png", notPng = dir_ / "text.png";
  {
    std::ifstream in(files[3], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 20);  // the last rows missing
  }
  std::ofstream(notPng) << "not a picture at all, though long enough for a header";
  for (const fs::path& bad : {cut, notPng, dir_ / "missing.png"}) {
    Rows rows;
    std::string error;
    EXPECT_FALSE(stage::detail::readPngRows(bad.string(), rows, error)) << bad.filename();
    EXPECT_FALSE(error.empty()) << bad.filename();
    EXPECT_TRUE(stage::detail::decodePngPacked(bad.string(), error).empty()) << bad.filename();
  }
}
