// Decoding image files away from the main thread: PNG files are read and decoded (libpng) on a few
// worker threads into ARGB8888 pixels (with a border copied from the image's edge when asked), and
// the main thread collects them to upload; how much decoded memory waits for it at once is bounded. A PNG's size is
// read from its header at once, so the caller can give the image its place before the pixels exist.
#pragma once
#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "packed_pixels.h"
#include "pixel_buffer.h"

namespace stage::detail {

// The width and height in a PNG file's header; false when the file cannot be read or is not a PNG.
bool pngSize(const std::string& file, int& w, int& h);

// An ARGB8888 copy of any surface with a border of `pad` pixels that repeats its edge pixels
// (no border for 0); null when it cannot be made. The caller frees it.
SDL_Surface* paddedArgbCopy(SDL_Surface* s, int pad);

// The fully transparent rectangle round the middle of decoded pixels with a `pad`-pixel border, in
// the image's own coordinates (the border left out): grown from the centre pixel while whole rows
// and columns of it stay transparent. Empty (w = 0) when the centre is not transparent or the
// rectangle is under a quarter of the image: a frame's empty middle, which need not be drawn.
SDL_Rect transparentMiddle(const PixelBuffer& px, int pad);

// Reads a PNG file as rows of ARGB8888 pixels (as decodePng gives them, with no border), top
// to bottom, without holding the whole picture (an interlaced file, whose passes need it, is
// decoded whole first): start(w, h) once, then row(y, pixels) for each row. False, with `error`
// set, when the file cannot be read, when start refuses, or when it breaks off part way.
struct PngRowSink {
  virtual ~PngRowSink() = default;
  virtual bool start(int w, int h) = 0;
  virtual void row(int y, const Uint32* px) = 0;
};
bool readPngRows(const std::string& file, PngRowSink& sink, std::string& error);

// A PNG file decoded row by row into packed pixels; empty, with `error` set, when it cannot be.
PackedPixels decodePngPacked(const std::string& file, std::string& error);

// Decodes a PNG file into ARGB8888 pixels with a border of `pad` pixels repeating its edges (no
// border for 0), whatever its colour type, depth or interlacing; empty, with `error` set, when it
// cannot.
PixelBuffer decodePng(const std::string& file, int pad, std::string& error);

class ImageDecoder {
 public:
  struct Decoded {
    std::uint64_t id = 0;
    PixelBuffer pixels;  // ARGB8888 with its border; empty when the file could not be decoded
    // Asked for packed: the pixels packed instead (large pictures whose place is chosen from them).
    PackedPixels packed;
    SDL_Rect clearMiddle{0, 0, 0, 0};     // transparentMiddle of the pixels
    SDL_Rect evenMiddle{0, 0, 0, 0};      // packed with no transparent middle: evenMiddle of them
    SDL_Rect evenRowsMiddle{0, 0, 0, 0};  // packed with neither: evenRowsMiddle of them
    std::string error;
    size_t reserved = 0;  // its share of the bytes in flight
  };

  // threads: workers; bytesInFlight: how much decoded memory may wait for the main thread at once
  // (one image larger than that still goes, alone).
  ImageDecoder(int threads, size_t bytesInFlight);
  ~ImageDecoder();  // waits for the decodes under way; results not collected are dropped
  ImageDecoder(const ImageDecoder&) = delete;
  ImageDecoder& operator=(const ImageDecoder&) = delete;

  // Queues `file`, w x h pixels by its header, to be decoded with a `pad`-pixel border (or, with
  // `packed`, into packed pixels with none); `id` names it in the results.
  void submit(std::uint64_t id, std::string file, int w, int h, int pad, bool packed = false);
  // The decodes finished so far; with `wait`, at least one when any is still to come.
  std::vector<Decoded> collect(bool wait);

 private:
  struct Job {
    std::uint64_t id;
    std::string file;
    int pad;
    size_t bytes;
    bool packed;
  };
  void work();
  bool fits(const Job& j) const { return inFlight_ == 0 || inFlight_ + j.bytes <= budget_; }

  std::mutex mu_;
  std::condition_variable jobReady_, jobDone_;
  std::deque<Job> jobs_;
  std::vector<Decoded> done_;
  int running_ = 0;      // jobs taken by a worker and not finished yet
  size_t inFlight_ = 0;  // bytes being decoded or decoded and not collected
  size_t budget_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace stage::detail
